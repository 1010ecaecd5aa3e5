#include "cli/history.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/sessions.h"
#include "platform/cp936.h"
#include "platform/history_file.h"
#include "platform/profile_file.h"
#include "platform/terminal_text.h"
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

bool samePort(const std::string& recorded, const std::string& wanted) {
  return recorded == wanted || serial::portKey(recorded) == serial::portKey(wanted);
}

}  // namespace

void recordWrite(const Options& o, const WriteDone& w) {
  if (!o.history || !w.result || !w.result->writeSent) return;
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
  if (!o.history) {
    std::cerr << text(Msg::noHistoryFile, o.lang) << "\n";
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
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(*o.history, ec)) {
      if (!o.quiet) std::cerr << fillText(text(Msg::historyEmpty, o.lang), {{"file", name}}) << "\n";
      return 0;
    }
    const int error = errno;
    std::cerr << fillText(text(Msg::readFailed, o.lang),
                          {{"file", name}, {"why", causeText(platform::causeOfSystemError(error), std::strerror(error), o.lang)}})
              << "\n";
    return 2;
  }
  // Only the last ones are kept: the file grows with every write for years.
  std::deque<std::pair<std::string, Json>> kept;
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    Json record = Json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.is_object() || !record.contains("port") || !record["port"].is_string()) {
      if (!o.quiet)
        std::cerr << fillText(text(Msg::historyLineDamaged, o.lang), {{"file", name}, {"line", std::to_string(number)}})
                  << "\n";
      continue;
    }
    if (!port.empty() && !samePort(record["port"].get<std::string>(), port)) continue;
    kept.emplace_back(line, std::move(record));
    if (kept.size() > static_cast<std::size_t>(last)) kept.pop_front();
  }
  for (const auto& [stored, record] : kept) std::cout << (o.json ? stored : recordLine(record, o.lang)) << "\n";
  return 0;
}

}  // namespace cli
