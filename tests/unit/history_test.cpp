// The history of writes: the record's line, the file it goes to, whole lines
// when two programs append at once, the time it carries and the profile's hash.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/history_file.h"
#include "platform/sha256.h"
#include "protocol/history_record.h"
#include "ui/connection/write_history.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("history_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

std::vector<std::string> linesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// How an append ended in a child whose files may grow to limit bytes only, as
// on a disk that fills up.
enum class Append { Written, NoSpace, OtherFailure, Crashed };
Append appendWithRoomFor(const fs::path& file, std::string_view line, off_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write at the limit fails instead of ending the child
    const rlimit room{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &room) != 0) ::_exit(3);
    const auto why = platform::appendHistoryLine(file, line);
    ::_exit(!why ? 0 : why->cause == platform::Cause::NoSpace ? 1 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 2) return Append::Crashed;
  return static_cast<Append>(WEXITSTATUS(status));
}

protocol::DeviceConfig config(int baud, int parity, std::string timeout, std::string poll) {
  protocol::DeviceConfig c;
  for (std::size_t i = 0; i < c.listIndex.size(); ++i) c.listIndex[i] = i % 2 ? parity : baud;
  c.timeoutText = std::move(timeout);
  c.pollText = std::move(poll);
  return c;
}

// Restores one environment variable when the test ends.
class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvVar() { set(old_); }
  void set(const std::optional<std::string>& value) {
    if (value) ::setenv(name_, value->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Case { std::string bytes, hex; };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) EXPECT_EQ(platform::sha256Hex(c.bytes), c.hex) << c.bytes.size() << " bytes";
  // Sizes about the block and padding edges, added in pieces of every size.
  for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const std::string whole = platform::sha256Hex(bytes);
    platform::Sha256 pieces;
    for (std::size_t at = 0; at < size;) {
      const std::size_t n = std::min<std::size_t>(size - at, random() % 70);
      pieces.add(std::string_view(bytes).substr(at, n));
      at += n;
    }
    std::string hex;
    for (auto b : pieces.finish()) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    EXPECT_EQ(hex, whole) << size << " bytes";
  }
}

TEST(HistoryTime, OffsetsAndMilliseconds) {
  struct Case { int offset; const char* text; };
  for (const Case& c : {Case{480, "2026-12-13T14:03:07.051+08:00"}, Case{0, "2026-12-13T14:03:07.051+00:00"},
                        Case{-330, "2026-12-13T14:03:07.051-05:30"}, Case{-30, "2026-12-13T14:03:07.051-00:30"}})
    EXPECT_EQ(platform::timeText(2026, 12, 13, 14, 3, 7, 51, c.offset), c.text);
  const std::string now = platform::localTimeText();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)"))) << now;
}

TEST(HistoryTime, TheOffsetIsTheZonesOwn) {
  EnvVar tz("TZ");
  struct Case { const char* zone; const char* offset; };
  for (const Case& c : {Case{"Asia/Shanghai", "+08:00"}, Case{"UTC", "+00:00"}, Case{"Asia/Kolkata", "+05:30"}}) {
    tz.set(c.zone);
    ::tzset();
    EXPECT_TRUE(platform::localTimeText().ends_with(c.offset)) << c.zone << ": " << platform::localTimeText();
  }
  tz.set(std::nullopt);
  ::tzset();
}

TEST(HistoryRecord, EveryFieldAsScriptsReadIt) {
  protocol::HistoryRecord r;
  r.time = "2026-12-13T14:03:07.051+08:00";
  r.client = "mmsctl";
  r.version = "1.0.0";
  r.port = "/dev/ttyUSB0";
  r.adapter = "FTDI FT232R USB UART A12345";
  r.firmware = "MMS-V1.23\r\n";
  r.before = config(3, 0, "500", "100");
  r.after = config(4, 2, "0500", " 100");
  r.result = protocol::HistoryRecord::Result::Written;
  r.profile = protocol::HistoryRecord::Source{"site.json", std::string(64, 'a')};
  const std::string line = protocol::historyLine(r);
  ASSERT_TRUE(line.ends_with("}\n"));
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one record, one line";
  const Json j = Json::parse(line);
  EXPECT_EQ(j["time"], r.time);
  EXPECT_EQ(j["client"], "mmsctl");
  EXPECT_EQ(j["version"], "1.0.0");
  EXPECT_EQ(j["port"], "/dev/ttyUSB0");
  EXPECT_EQ(j["adapter"], "FTDI FT232R USB UART A12345");
  EXPECT_EQ(j["firmware"], "MMS-V1.23");
  EXPECT_EQ(j["before"]["ports"]["COM1"]["baud"], 9600);
  EXPECT_EQ(j["before"]["ports"]["COM5"]["parity"], "none");
  EXPECT_EQ(j["after"]["ports"]["COM3"]["baud"], 19200);
  EXPECT_EQ(j["after"]["ports"]["COM3"]["parity"], "even");
  EXPECT_EQ(j["after"]["timeout_ms"], 500);
  EXPECT_EQ(j["after"]["poll_ms"], 100);
  EXPECT_EQ(j["result"], "written");
  EXPECT_TRUE(j["reason"].is_null());
  EXPECT_EQ(j["profile"]["file"], "site.json");
  EXPECT_EQ(j["profile"]["sha256"], std::string(64, 'a'));
  const std::vector<std::string> keys = {"time", "client", "version", "port", "adapter", "firmware",
                                         "before", "after", "result", "reason", "profile"};
  std::vector<std::string> order;
  const auto ordered = nlohmann::ordered_json::parse(line);
  for (const auto& [key, value] : ordered.items()) order.push_back(key);
  EXPECT_EQ(order, keys);
}

TEST(HistoryRecord, WhatIsUnknownIsNullAndOddBytesStayReadable) {
  protocol::HistoryRecord r;
  r.client = "window";
  r.port = "COM3";
  r.firmware = std::string("MMS\xB0\xE6", 5);  // GBK the client could not convert
  r.after = config(-1, 7, "abc", "10001");
  r.result = protocol::HistoryRecord::Result::Failed;
  r.reason = "no answer";
  const Json j = Json::parse(protocol::historyLine(r));
  EXPECT_TRUE(j["adapter"].is_null());
  EXPECT_TRUE(j["before"].is_null());
  EXPECT_TRUE(j["profile"].is_null());
  EXPECT_EQ(j["firmware"], "MMS\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(j["after"]["ports"]["COM1"]["baud"].is_null());
  EXPECT_TRUE(j["after"]["ports"]["COM1"]["parity"].is_null());
  EXPECT_TRUE(j["after"]["timeout_ms"].is_null());
  EXPECT_TRUE(j["after"]["poll_ms"].is_null());
  EXPECT_EQ(j["result"], "failed");
  EXPECT_EQ(j["reason"], "no answer");
}

namespace {

// The history file in the home folder the password database gives this user.
std::optional<std::string> accountHistory() {
  const passwd* me = ::getpwuid(::geteuid());
  if (!me || !me->pw_dir || *me->pw_dir != '/') return std::nullopt;
  return (fs::path(me->pw_dir) / ".local/state/mmsctl/history.jsonl").string();
}

}  // namespace

TEST(HistoryFile, ChosenByTheEnvironment) {
  EnvVar history("MMS_HISTORY"), state("XDG_STATE_HOME"), home("HOME");
  struct Case {
    std::optional<std::string> history, state, home;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {"/tmp/h.jsonl", "/s", "/home/u", "/tmp/h.jsonl"},
      {"", "/s", "/home/u", std::nullopt},  // set but empty: no history
      {std::nullopt, "/s", "/home/u", "/s/mmsctl/history.jsonl"},
      {std::nullopt, "relative", "/home/u", "/home/u/.local/state/mmsctl/history.jsonl"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/state/mmsctl/history.jsonl"},
      {std::nullopt, std::nullopt, std::nullopt, accountHistory()},  // no HOME: the account's home folder
      {std::nullopt, std::nullopt, "relative", accountHistory()},
  };
  ASSERT_TRUE(accountHistory().has_value()) << "this user has no home folder in the password database";
  for (const Case& c : cases) {
    history.set(c.history);
    state.set(c.state);
    home.set(c.home);
    const auto file = platform::historyFile();
    EXPECT_EQ(file ? std::optional<std::string>(file->string()) : std::nullopt, c.file)
        << (c.history ? *c.history : "-") << " " << (c.state ? *c.state : "-") << " " << (c.home ? *c.home : "-");
  }
}

TEST(HistoryFile, WithoutAFolderTheRunIsToldSo) {
  using Kind = platform::HistoryPlace::Kind;
  struct Case {
    const char *history, *state, *home;
    std::optional<std::string> account;
    Kind kind;
    std::string file;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "/srv/u", Kind::File, "/srv/u/.local/state/mmsctl/history.jsonl"},
      {nullptr, nullptr, "", "/srv/u", Kind::File, "/srv/u/.local/state/mmsctl/history.jsonl"},
      {nullptr, nullptr, "/home/u", "/srv/u", Kind::File, "/home/u/.local/state/mmsctl/history.jsonl"},
      {nullptr, nullptr, nullptr, std::nullopt, Kind::NoFolder, ""},  // no account, or one without a home folder
      {nullptr, nullptr, "relative", "relative", Kind::NoFolder, ""},
      {nullptr, "/s", nullptr, std::nullopt, Kind::File, "/s/mmsctl/history.jsonl"},
      {"", nullptr, nullptr, std::nullopt, Kind::NotWanted, ""},
      {"/tmp/h.jsonl", nullptr, nullptr, std::nullopt, Kind::File, "/tmp/h.jsonl"},
  };
  for (const Case& c : cases) {
    bool asked = false;
    const auto place = platform::historyPlaceFrom(c.history, c.state, c.home, [&] {
      asked = true;
      return c.account;
    });
    const std::string what = std::string(c.history ? c.history : "-") + " " + (c.state ? c.state : "-") + " " +
                             (c.home ? c.home : "-") + " " + (c.account ? *c.account : "-");
    EXPECT_EQ(place.kind, c.kind) << what;
    EXPECT_EQ(place.file.string(), c.file) << what;
    EXPECT_EQ(asked, (!c.history && !c.state && (!c.home || *c.home != '/'))) << what << ": the account asked for";
  }
}

TEST(HistoryFile, TwoProgramsAppendingAtOnceLeaveWholeLines) {
  const fs::path file = scratch("concurrent/history.jsonl");
  fs::remove(file);
  constexpr int kEach = 1000;
  std::vector<pid_t> children;
  for (char who : {'a', 'b'}) {
    const pid_t child = ::fork();
    if (child == 0) {
      protocol::HistoryRecord r;
      r.client = std::string(1, who);
      r.after = config(3, 0, "500", "100");
      r.reason = std::string(300, who);  // long lines: a torn write would show
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        r.port = std::to_string(i);
        failed += platform::appendHistoryLine(file, protocol::historyLine(r)).has_value();
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = linesOf(file);
  ASSERT_EQ(lines.size(), 2u * kEach);
  int a = 0, b = 0;
  for (const std::string& line : lines) {
    const Json j = Json::parse(line);  // throws on a mixed line
    (j["client"] == "a" ? a : b) += 1;
    EXPECT_EQ(j["reason"], std::string(300, j["client"].get<std::string>()[0]));
  }
  EXPECT_EQ(a, kEach);
  EXPECT_EQ(b, kEach);
}

TEST(HistoryFile, AFileThatCannotBeWrittenSaysWhy) {
  const fs::path blocker = scratch("not-a-folder");
  std::ofstream(blocker) << "x";
  const auto why = platform::appendHistoryLine(blocker / "history.jsonl", "{}\n");
  ASSERT_TRUE(why.has_value());
  EXPECT_FALSE(why->why.empty());
  EXPECT_EQ(why->cause, platform::Cause::NotFound) << "a file where a folder should be: " << why->why;
  const fs::path made = scratch("made/on/demand/history.jsonl");
  fs::remove_all(scratch("made"));
  EXPECT_FALSE(platform::appendHistoryLine(made, "{}\n").has_value());
  EXPECT_EQ(linesOf(made), std::vector<std::string>{"{}"});
}

TEST(HistoryFile, ARecordCutShortLeavesTheFileAsItWas) {
  const fs::path file = scratch("full/history.jsonl");
  fs::remove_all(file.parent_path());
  const std::string first = "{\"port\":\"a\"}\n", third = "{\"port\":\"c\"}\n";
  const std::string second = "{\"port\":\"b\",\"reason\":\"" + std::string(300, 'b') + "\"}\n";
  ASSERT_FALSE(platform::appendHistoryLine(file, first).has_value());
  // Room for part of the record: a short write, undone. No room at all: nothing written.
  struct Case { off_t room; Append ends; };
  for (const Case& c : {Case{100, Append::NoSpace}, Case{1, Append::NoSpace}, Case{0, Append::OtherFailure}}) {
    EXPECT_EQ(appendWithRoomFor(file, second, static_cast<off_t>(first.size()) + c.room), c.ends) << c.room;
    EXPECT_EQ(bytesOf(file), first) << "room for " << c.room << " bytes";
  }
  ASSERT_FALSE(platform::appendHistoryLine(file, third).has_value());
  EXPECT_EQ(bytesOf(file), first + third);
}

TEST(HistoryFile, ARecordAfterAFragmentStartsALineOfItsOwn) {
  const std::string line = "{\"port\":\"a\"}\n";
  // What an earlier program left: nothing, an empty file, whole lines, a fragment.
  struct Case { std::optional<std::string> before; std::string after; };
  const Case cases[] = {
      {std::nullopt, line},
      {"", line},
      {line, line + line},
      {"{\"port\":\"torn", "{\"port\":\"torn\n" + line},
      {line + "\r\n", line + "\r\n" + line},
  };
  const fs::path file = scratch("fragment/history.jsonl");
  for (const Case& c : cases) {
    fs::remove_all(file.parent_path());
    if (c.before) {
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << *c.before;
    }
    EXPECT_FALSE(platform::appendHistoryLine(file, line).has_value());
    EXPECT_EQ(bytesOf(file), c.after) << (c.before ? *c.before : "no file");
  }
}

TEST(WindowHistory, AWriteIsRecordedWithWhatTheConnectionLearnt) {
  namespace history = connection::history;
  EnvVar chosen("MMS_HISTORY");
  const fs::path file = scratch("window/history.jsonl");
  fs::remove(file);
  chosen.set(file.string());

  protocol::WriteResult write;
  write.outcome = protocol::Outcome::Done;
  write.command = "+++@@@BBB=...";
  write.written = config(4, 2, "500", "100");
  const std::string profileBytes = "{\"schema\": \"mms-profile/1\"}\n";

  history::connectionBegins();
  history::versionRead("MMS-V1.23\r\n");
  history::setRead(config(3, 0, "500", "100"));
  history::profileLoaded("C:\\sets\\site.json", profileBytes, write.written);
  history::writeEnded("COM3", write);
  // Not a write: refused before the port was touched, or stopped before the command was built.
  protocol::WriteResult refused = write;
  refused.outcome = protocol::Outcome::Refused;
  history::writeEnded("COM3", refused);
  protocol::WriteResult unsent;
  unsent.outcome = protocol::Outcome::Stopped;
  history::writeEnded("COM3", unsent);
  // A new connection has read nothing yet; a set other than the profile's names no profile.
  history::connectionBegins();
  write.outcome = protocol::Outcome::NoAnswer;
  write.written = config(5, 1, "500", "100");
  history::writeEnded("COM4", write);

  const auto lines = linesOf(file);
  ASSERT_EQ(lines.size(), 2u);
  const Json first = Json::parse(lines[0]), second = Json::parse(lines[1]);
  EXPECT_EQ(first["client"], "window");
  EXPECT_FALSE(first["version"].get<std::string>().empty());
  EXPECT_EQ(first["port"], "COM3");
  EXPECT_TRUE(first["adapter"].is_null());
  EXPECT_EQ(first["firmware"], "MMS-V1.23");
  EXPECT_EQ(first["before"]["ports"]["COM2"]["baud"], 9600);
  EXPECT_EQ(first["after"]["ports"]["COM2"]["baud"], 19200);
  EXPECT_EQ(first["result"], "written");
  EXPECT_TRUE(first["reason"].is_null());
  EXPECT_EQ(first["profile"]["file"], "C:\\sets\\site.json");
  EXPECT_EQ(first["profile"]["sha256"], platform::sha256Hex(profileBytes));
  EXPECT_EQ(second["port"], "COM4");
  EXPECT_TRUE(second["firmware"].is_null());
  EXPECT_TRUE(second["before"].is_null());
  EXPECT_EQ(second["result"], "failed");
  EXPECT_EQ(second["reason"], "no answer to the write command");
  EXPECT_TRUE(second["profile"].is_null());

  // No history wanted: nothing is written, and nothing fails.
  chosen.set("");
  history::writeEnded("COM3", write);
  EXPECT_EQ(linesOf(file).size(), 2u);
}
