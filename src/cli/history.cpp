#include "cli/history.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/sessions.h"
#include "platform/cp936.h"
#include "platform/history_file.h"
#include "platform/profile_file.h"
#include "platform/terminal_text.h"
#include "network/endpoint.h"
#include "serial/port_discovery.h"
#include "serial/port_names.h"
#include "version.h"

namespace cli {

namespace {

using Json = nlohmann::json;
using Result = protocol::HistoryRecord::Result;

std::optional<std::string> adapterOf(const std::string& device) {
  for (const serial::PortInfo& p : serial::listPorts())
    if (p.port == device) return p.description.empty() ? std::nullopt : std::optional<std::string>(p.description);
  return std::nullopt;
}

// The keys of a set as a record holds it, with the names set and diff use.
struct SetKey {
  std::string name;
  Json::json_pointer at;
};

std::vector<SetKey> setKeys() {
  std::vector<SetKey> keys;
  for (int field = 0; field < protocol::kFieldCount; ++field) {
    const std::string com = "COM" + std::to_string(field / 2 + 1);
    const std::string at = field == protocol::kTimeoutField ? "/timeout_ms"
                           : field == protocol::kPollField  ? "/poll_ms"
                           : "/ports/" + com + (protocol::isBaudField(field) ? "/baud" : "/parity");
    keys.push_back({protocol::fieldKey(field), Json::json_pointer(at)});
  }
  return keys;
}

std::string valueText(const Json& set, const Json::json_pointer& at) {
  if (!set.is_object() || !set.contains(at)) return "";
  const Json& v = set.at(at);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textOf(const Json& record, const char* key) {
  if (!record.contains(key) || !record[key].is_string()) return "-";
  return record[key].get<std::string>();
}

std::string resultText(const std::string& result, Lang lang) {
  if (result == "written") return std::string(text(Msg::resultWritten, lang));
  if (result == "differs") return std::string(text(Msg::resultDiffers, lang));
  if (result == "failed") return std::string(text(Msg::resultFailed, lang));
  return result;
}

// time, program, port, firmware, result, then what changed; all of it from a
// file anyone may have written, so escaped for the terminal.
std::string recordLine(const Json& record, Lang lang) {
  std::string changes;
  const Json& before = record.contains("before") ? record["before"] : Json();
  const Json& after = record.contains("after") ? record["after"] : Json();
  for (const SetKey& k : setKeys()) {
    const std::string from = valueText(before, k.at), to = valueText(after, k.at);
    if (from != to) changes += (changes.empty() ? "" : ", ") + changeText(k.name, from, to);
  }
  std::string line = textOf(record, "time") + "  " + textOf(record, "client") + "  " + textOf(record, "port") + "  " +
                     textOf(record, "firmware") + "  " + resultText(textOf(record, "result"), lang);
  if (!changes.empty()) line += "  " + changes;
  return platform::escapedForTerminal(line);
}

// A device server's records match by host (case aside) and port, whatever
// the scheme; names are not looked up for a listing.
bool samePort(const std::string& recorded, const std::string& wanted) {
  if (recorded == wanted) return true;
  if (network::namesEndpoint(wanted) || network::namesEndpoint(recorded)) {
    const auto a = network::parseEndpoint(recorded).endpoint, b = network::parseEndpoint(wanted).endpoint;
    return a && b && a->port == b->port && network::sameEndpoint(*a, {}, *b, {});
  }
  return serial::portKey(recorded) == serial::portKey(wanted);
}

constexpr std::size_t kBlock = 64 * 1024;

// Bytes [at, at + n) of the file; nothing when they cannot be read.
std::optional<std::string> bytesAt(std::istream& in, std::uint64_t at, std::size_t n) {
  std::string bytes(n, '\0');
  in.clear();
  if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(bytes.data(), static_cast<std::streamsize>(n)))
    return std::nullopt;
  return bytes;
}

// A file's lines from its end, a block at a time: the last records cost the
// same however long the history has grown over the years.
class LinesFromTheEnd {
 public:
  struct Line {
    std::string text;  // without its line end
    std::uint64_t at;  // where it starts in the file
  };

  LinesFromTheEnd(std::istream& in, std::uint64_t size) : in_(in), start_(size) {}

  // The line before the one given last; nothing at the file's start or when
  // the file cannot be read (failed() tells).
  std::optional<Line> previous() {
    for (;;) {
      if (const auto end = held_.rfind('\n'); end != std::string::npos) {
        Line line{held_.substr(end + 1), start_ + end + 1};
        held_.resize(end);
        return line;
      }
      if (start_ == 0) {
        if (done_) return std::nullopt;
        done_ = true;
        return Line{std::move(held_), 0};
      }
      // A line longer than a block is read in ever larger ones, not byte by byte again.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(kBlock, held_.size()), start_));
      auto bytes = bytesAt(in_, start_ - n, n);
      if (!bytes) {
        failed_ = true;
        return std::nullopt;
      }
      start_ -= n;
      held_ = std::move(*bytes) + held_;
    }
  }

  bool failed() const { return failed_; }

 private:
  std::istream& in_;
  std::uint64_t start_;  // where the bytes held start in the file
  std::string held_;     // the bytes read and not yet given, up to the end of the next line to give
  bool done_ = false, failed_ = false;
};

// The line numbers of lines that start at these places, ascending: the file is
// counted from its start up to the last of them, so only when a damaged line
// is to be named.
std::optional<std::vector<std::uint64_t>> lineNumbers(std::istream& in, const std::vector<std::uint64_t>& starts) {
  std::vector<std::uint64_t> numbers;
  std::uint64_t at = 0, newlines = 0;
  for (std::size_t next = 0; next < starts.size();) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, starts.back() - at));
    std::string bytes;
    if (n > 0) {
      auto read = bytesAt(in, at, n);
      if (!read) return std::nullopt;
      bytes = std::move(*read);
    }
    for (; next < starts.size() && starts[next] <= at + n; ++next)
      numbers.push_back(1 + newlines + static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(starts[next] - at), '\n')));
    newlines += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    at += n;
  }
  return numbers;
}

}  // namespace

void recordWrite(const Options& o, const WriteDone& w) {
  if (!w.result || !w.result->writeSent) return;
  if (!o.history) {
    // Said once for the run, however many of its sessions write.
    static std::atomic<bool> said{false};
    if (o.noHistoryFolder && !said.exchange(true)) std::cerr << text(Msg::historyNoFolder, o.lang) << "\n";
    return;
  }
  const protocol::ConfigureResult& r = *w.result;
  protocol::HistoryRecord record;
  record.time = platform::localTimeText();
  record.client = "mmsctl";
  record.version = MMS_VERSION_STRING;
  record.port = w.port;
  record.adapter = adapterOf(w.device);
  if (!r.version.empty()) record.firmware = platform::utf8FromCp936(r.version);
  record.before = r.before;
  record.after = r.wanted;
  // Acknowledged and then interrupted before the read-back: stored, as the reason says.
  record.result = r.written && (r.verified || r.outcome == protocol::Outcome::Stopped) ? Result::Written
                  : r.written && r.outcome == protocol::Outcome::Done                 ? Result::Differs
                                                                                      : Result::Failed;
  if (!w.reason.empty()) record.reason = w.reason;
  record.profile = w.profile;
  if (const auto failure = platform::appendHistoryLine(*o.history, protocol::historyLine(record))) {
    const std::string why = failure->kind == platform::FileFailure::Kind::NotARegularFile
                                ? std::string(text(Msg::folderOrDevice, o.lang))
                                : causeText(failure->cause, failure->why, o.lang);
    std::cerr << fillText(text(Msg::historyNotWritten, o.lang),
                          {{"port", w.port}, {"file", platform::utf8FromPath(*o.history)}, {"why", why}})
              << "\n";
  }
}

int historyCommand(const Options& o, const std::string& port, int last) {
  if (!port.empty())
    if (const auto refused = badPorts(o, {port})) return *refused;
  if (!o.history) {
    std::cerr << text(o.noHistoryFolder ? Msg::historyNoFolder : Msg::noHistoryFile, o.lang) << "\n";
    return 2;
  }
  const std::string name = platform::utf8FromPath(*o.history);
  // A pipe would hold the listing open for good, a folder reads as nothing.
  if (std::error_code ec; std::filesystem::exists(*o.history, ec) && !std::filesystem::is_regular_file(*o.history, ec)) {
    std::cerr << fillText(text(Msg::readFailed, o.lang), {{"file", name}, {"why", std::string(text(Msg::folderOrDevice, o.lang))}})
              << "\n";
    return 2;
  }
  std::ifstream in(*o.history, std::ios::binary);
  const auto readFailed = [&](int error) {
    std::cerr << fillText(text(Msg::readFailed, o.lang),
                          {{"file", name}, {"why", causeText(platform::causeOfSystemError(error), platform::errnoText(error), o.lang)}})
              << "\n";
    return 2;
  };
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(*o.history, ec)) {
      if (!o.quiet) std::cerr << fillText(text(Msg::historyEmpty, o.lang), {{"file", name}}) << "\n";
      return 0;
    }
    return readFailed(errno);
  }
  // From the end back to the last ones wanted: the file grows with every write for years.
  const std::streamoff size = in.seekg(0, std::ios::end) ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) return readFailed(errno);
  LinesFromTheEnd lines(in, static_cast<std::uint64_t>(size));
  std::deque<std::pair<std::string, Json>> kept;
  std::vector<std::uint64_t> damaged;  // where the damaged lines read start, from the last one
  while (kept.size() < static_cast<std::size_t>(last)) {
    auto line = lines.previous();
    if (!line) break;
    if (!line->text.empty() && line->text.back() == '\r') line->text.pop_back();
    if (line->text.empty()) continue;
    Json record = Json::parse(line->text, nullptr, false);
    if (record.is_discarded() || !record.is_object() || !record.contains("port") || !record["port"].is_string()) {
      damaged.push_back(line->at);
      continue;
    }
    if (!port.empty() && !samePort(record["port"].get<std::string>(), port)) continue;
    kept.emplace_front(std::move(line->text), std::move(record));
  }
  if (lines.failed()) return readFailed(errno);
  // Only the damaged lines among those read are named: older ones were not read.
  if (!damaged.empty() && !o.quiet) {
    std::reverse(damaged.begin(), damaged.end());
    const auto numbers = lineNumbers(in, damaged);
    if (!numbers) return readFailed(errno);
    for (const std::uint64_t number : *numbers)
      std::cerr << fillText(text(Msg::historyLineDamaged, o.lang), {{"file", name}, {"line", std::to_string(number)}})
                << "\n";
  }
  for (const auto& [stored, record] : kept) std::cout << (o.json ? stored : recordLine(record, o.lang)) << "\n";
  return 0;
}

}  // namespace cli
