// The history of mmsctl's writes (what set and apply record, and the history
// command that lists them) and diff between profiles and instruments.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "mmsctl_fixture.h"
#include "platform/sha256.h"

using namespace mmsctl_tests;
using Json = nlohmann::json;

namespace {

// The default set, as a record holds it.
const Json kDefaultSet = Json::parse(R"({"ports":{"COM1":{"baud":9600,"parity":"none"},)"
                                     R"("COM2":{"baud":9600,"parity":"none"},"COM3":{"baud":9600,"parity":"none"},)"
                                     R"("COM4":{"baud":9600,"parity":"none"},"COM5":{"baud":9600,"parity":"none"}},)"
                                     R"("timeout_ms":500,"poll_ms":100})");

}  // namespace

// A set and then an apply each add one line to the fixture's own history file. The second apply
// finds the instrument already matching the profile, so it adds nothing, and the file must hold
// exactly two lines.
TEST_F(MmsctlTest, SetAndApplyRecordEachWriteFieldByField) {
  const Result set = run({"set", "--port", port(), "COM4.baud=19200", "timeout=1500"});
  ASSERT_EQ(set.exit, 0) << set.err;
  // The profile is the default set, so this apply undoes the set's two changes. Its record's
  // before and after are the reverse of the first record's.
  const auto profile = write("line 3.json", kDefaultProfile);
  const Result apply = run({"apply", "--port", port(), profile.string()});
  ASSERT_EQ(apply.exit, 0) << apply.err;
  // Nothing to write, nothing recorded.
  ASSERT_EQ(run({"apply", "--port", port(), profile.string()}).exit, 0);

  const auto lines = linesOf(history);
  ASSERT_EQ(lines.size(), 2u) << readFile(history);
  const Json first = Json::parse(lines[0]), second = Json::parse(lines[1]);
  std::vector<std::string> keys;
  // nlohmann::json keeps object keys in a sorted map, which would hide the order on the line;
  // ordered_json keeps the order as stored, so the field order is checked from it.
  const auto ordered = nlohmann::ordered_json::parse(lines[0]);
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "client", "version", "port", "adapter", "firmware", "before", "after",
                                            "result", "reason", "profile"}));
  // An ISO 8601 local time with milliseconds and either a numeric offset such as +02:00 or Z.
  EXPECT_TRUE(std::regex_match(first["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z))")))
      << first["time"];
  EXPECT_EQ(first["client"], "mmsctl");
  EXPECT_EQ(first["version"], "1.0.0");
  EXPECT_EQ(first["port"], port());
  EXPECT_TRUE(first["adapter"].is_null()) << "a pseudo-terminal has no adapter";
  EXPECT_EQ(first["firmware"], "MMS-V1.23");
  // before and after are whole sets, not only the keys that changed. Here after differs from
  // kDefaultSet in COM4's baud (9600 to 19200) and timeout_ms (500 to 1500).
  EXPECT_EQ(first["before"], kDefaultSet);
  Json changed = kDefaultSet;
  changed["ports"]["COM4"]["baud"] = 19200;
  changed["timeout_ms"] = 1500;
  EXPECT_EQ(first["after"], changed);
  EXPECT_EQ(first["result"], "written");
  EXPECT_TRUE(first["reason"].is_null());
  EXPECT_TRUE(first["profile"].is_null()) << "set has no profile";

  // The apply's before is the set's after. Its profile names the file as given and the SHA-256 of
  // the bytes written to it.
  EXPECT_EQ(second["before"], changed);
  EXPECT_EQ(second["after"], kDefaultSet);
  EXPECT_EQ(second["profile"]["file"], profile.string());
  EXPECT_EQ(second["profile"]["sha256"], platform::sha256Hex(kDefaultProfile));
}

// KeepsItsSet makes the read-back disagree with what was written, which gives exit 4 and the
// result "differs". An empty reply to a write command then gives exit 1 and the result "failed".
TEST_F(MmsctlTest, AFailedOrDifferingWriteIsRecordedWithItsReason) {
  instrument->setMode(sim::Mode::KeepsItsSet);
  const Result differs = run({"set", "--port", port(), "COM2.parity=odd", "--lang", "en"});
  EXPECT_EQ(differs.exit, 4) << differs.err;
  instrument->setMode(sim::Mode::Normal);
  instrument->replaceReplyAt({sim::Command::Write, 1}, "");
  const Result silent = run({"set", "--port", port(), "COM2.parity=odd", "--lang", "en"});
  EXPECT_EQ(silent.exit, 1) << silent.err;
  const auto lines = linesOf(history);
  ASSERT_EQ(lines.size(), 2u) << readFile(history);
  const Json kept = Json::parse(lines[0]), lost = Json::parse(lines[1]);
  EXPECT_EQ(kept["result"], "differs");
  EXPECT_NE(kept["reason"].get<std::string>().find("read back differs"), std::string::npos) << kept;
  EXPECT_EQ(lost["result"], "failed");
  EXPECT_NE(lost["reason"].get<std::string>().find("no acknowledgement"), std::string::npos) << lost;
  // A failed record's after holds the set that was asked for, not what the instrument holds.
  EXPECT_EQ(lost["after"]["ports"]["COM2"]["parity"], "odd");
}

// A folder given as the record file cannot be written. The run still succeeds, prints its change
// and leaves the instrument changed; only a warning tells of the lost record.
TEST_F(MmsctlTest, ARecordThatCannotBeWrittenWarnsAndChangesNoOutcome) {
  fs::create_directories(dir / "a-folder");
  const Result r = run({"set", "--port", port(), "COM3.baud=4800", "--record", (dir / "a-folder").string(), "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "COM3.baud: 9600 -> 4800\n");
  EXPECT_NE(r.err.find("the write could not be recorded in " + (dir / "a-folder").string()), std::string::npos) << r.err;
  // parameters() follow the write's order: COM1 baud, COM1 parity, COM2 baud and so on. Index 4 is
  // therefore COM3's baud.
  EXPECT_EQ(instrument->parameters()[4], "4800");

  // --no-record: none at all; --record FILE: there instead of the history file.
  ASSERT_EQ(run({"set", "--port", port(), "COM3.baud=9600", "--no-record"}).exit, 0);
  ASSERT_EQ(run({"set", "--port", port(), "COM3.baud=2400", "--record", (dir / "own.jsonl").string()}).exit, 0);
  // None of these runs used the default history: the first went to a folder, the second had
  // --no-record, and the third went to own.jsonl.
  EXPECT_FALSE(fs::exists(history));
  EXPECT_EQ(linesOf(dir / "own.jsonl").size(), 1u);
}

TEST_F(MmsctlTest, AHistoryFileThatIsAPipeHoldsNothingUp) {
  // Nobody reads the pipe: opening it to write or to read would wait for good.
  const fs::path pipe = dir / "pipe";
  // A FIFO with no reader. The set must still end with exit 0, and the history listing must refuse
  // it with exit 2 rather than block.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const Result set = run({"set", "--port", port(), "COM3.baud=4800", "--record", pipe.string(), "--lang", "en"});
  EXPECT_EQ(set.exit, 0) << set.err;
  EXPECT_NE(set.err.find("the write could not be recorded in " + pipe.string()), std::string::npos) << set.err;
  EXPECT_EQ(instrument->parameters()[4], "4800");

  const Result listed = run({"history", "--record", pipe.string(), "--lang", "en"});
  EXPECT_EQ(listed.exit, 2);
  EXPECT_EQ(listed.err, "cannot read " + pipe.string() + ": it is a folder or a device\n");
  EXPECT_EQ(listed.out, "");
}

TEST_F(MmsctlTest, ARecordCutShortByAFullDiskLeavesTheNextOnesReadable) {
  ASSERT_EQ(run({"set", "--port", port(), "COM3.baud=4800"}).exit, 0);
  // prlimit caps each file mmsctl writes at the current size plus 100 bytes, so the next record
  // can be only partly written.
  const auto size = fs::file_size(history);
  // Room for part of the next record only, as on a disk that fills up.
  ASSERT_EQ(access("/usr/bin/prlimit", X_OK), 0) << "prlimit (util-linux) is needed to limit mmsctl's file sizes";
  const auto full = support::runChild({"/usr/bin/prlimit", "--fsize=" + std::to_string(size + 100), MMSCTL_PATH, "set",
                                       "--port", port(), "COM3.baud=2400", "--lang", "en"});
  EXPECT_EQ(full.exit, 0) << full.err;
  EXPECT_NE(full.err.find("the write could not be recorded in " + history.string()), std::string::npos) << full.err;
  // An unchanged size means the partial record was removed again, not left as a torn line.
  EXPECT_EQ(fs::file_size(history), size) << "the part written was left behind";
  ASSERT_EQ(run({"set", "--port", port(), "COM3.baud=9600"}).exit, 0);
  // A fragment an earlier version left: the next record still starts a line.
  std::ofstream(history, std::ios::app) << "{\"time\": \"2026-";
  ASSERT_EQ(run({"set", "--port", port(), "COM3.baud=1200"}).exit, 0);

  const Result listed = run({"history", "--lang", "en"});
  EXPECT_EQ(listed.exit, 0) << listed.err;
  EXPECT_EQ(listed.err, history.string() + ": line 3 is no record; skipped\n");
  const auto shown = linesIn(listed.out);
  ASSERT_EQ(shown.size(), 3u) << listed.out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char* change[] = {"COM3.baud: 9600 -> 4800", "COM3.baud: 2400 -> 9600", "COM3.baud: 9600 -> 1200"};
    EXPECT_NE(shown[i].find(std::string("written  ") + change[i]), std::string::npos) << shown[i];
  }
}

// Services and env -i run without HOME: the account's home folder holds the
// history, and a user without one is told that nothing is recorded.
TEST_F(MmsctlTest, WithoutHomeTheAccountsHomeFolderHoldsTheHistory) {
  ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv (util-linux) is needed to run mmsctl as another user";
  addInstrument("ttyB");
  // The runs below are made as another user, who must be able to open the pseudo-terminals and
  // enter the test's folder.
  for (const auto& s : sims) ASSERT_EQ(chmod(s->slavePath().c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "the user nobody is needed";
  const fs::path home = nobody->pw_dir;
  // If nobody's home folder existed, the run could create the history inside it.
  ASSERT_FALSE(fs::exists(home)) << "nobody's home folder " << home << " exists: the test would write into it";
  // setpriv switches to the given uid and the group nogroup. env -i then empties the environment,
  // so neither HOME nor MMS_HISTORY reaches mmsctl.
  const auto as = [&](const std::string& uid, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + uid, "--regid=nogroup", "--clear-groups", "/usr/bin/env",
                               "-i", "PATH=/usr/bin:/bin", MMSCTL_PATH});
    const auto c = support::runChild(args);
    return Result{c.exit, c.out, c.err, c.ms(), c.maxRssKb};
  };

  // nobody's home folder cannot be made, which the warning shows.
  const Result set = as("nobody", {"set", "--port", port(), "COM3.baud=4800"});
  EXPECT_EQ(set.exit, 0) << set.err;
  EXPECT_NE(set.err.find("the write could not be recorded in " + (home / ".local/state/mmsctl/history.jsonl").string()),
            std::string::npos)
      << set.err;

  // A user the password database does not know: one warning for the run, however many writes.
  const std::string unknown = "54321";
  // With no password entry there is no home folder to fall back on at all.
  ASSERT_EQ(getpwuid(54321), nullptr) << "uid 54321 must have no account";
  const auto profile = write("changed.json", changedProfile());
  const Result apply = as(unknown, {"apply", "--port", port(), "--port", port("ttyB"), profile.string()});
  EXPECT_EQ(apply.exit, 0) << apply.err;
  const std::string warning =
      "the writes are not recorded: no home folder is known (HOME is not set and the user has none); "
      "name a history file with MMS_HISTORY or --record FILE\n";
  // The apply writes to two ports, yet the whole standard error is exactly one warning.
  EXPECT_EQ(apply.err, warning);
  const Result listed = as(unknown, {"history"});
  // history with no file to read exits 2 with the same warning.
  EXPECT_EQ(listed.exit, 2);
  EXPECT_EQ(listed.err, warning);
}

TEST_F(MmsctlTest, HistoryListsTheLastRecordsOldestFirstAndSkipsADamagedLine) {
  addInstrument("ttyB");
  for (const char* baud : {"1200", "2400", "4800"})
    ASSERT_EQ(run({"set", "--port", port(), std::string("COM5.baud=") + baud}).exit, 0);
  ASSERT_EQ(run({"set", "--port", port("ttyB"), "poll=250"}).exit, 0);
  std::ofstream(history, std::ios::app) << "{\"time\": torn\n";

  const Result all = run({"history", "--lang", "en"});
  EXPECT_EQ(all.exit, 0) << all.err;
  EXPECT_EQ(all.err, history.string() + ": line 5 is no record; skipped\n");
  const auto shown = linesIn(all.out);
  ASSERT_EQ(shown.size(), 4u) << all.out;
  // Oldest first: the first record is the first of the three COM5 sets, 9600 -> 1200.
  EXPECT_NE(shown[0].find("  mmsctl  " + port() + "  MMS-V1.23  written  COM5.baud: 9600 -> 1200"), std::string::npos)
      << shown[0];
  EXPECT_NE(shown[3].find(port("ttyB") + "  MMS-V1.23  written  poll: 100 -> 250"), std::string::npos) << shown[3];

  const Result last = run({"history", "--port", port(), "--last", "2", "--json", "--quiet"});
  EXPECT_EQ(last.exit, 0) << last.err;
  EXPECT_EQ(last.err, "");
  const auto stored = linesOf(history);
  EXPECT_EQ(last.out, stored[1] + "\n" + stored[2] + "\n") << "the records exactly as stored";

  const Result zh = run({"history", "--last", "1", "--lang", "zh", "--quiet"});
  // The result word appears in Chinese.
  EXPECT_NE(zh.out.find("已写入"), std::string::npos) << zh.out;
}

// The listing reads from the file's end back to the records it lists, in
// blocks; what lies before them is never read.
TEST_F(MmsctlTest, HistoryReadsBackOnlyAsFarAsTheRecordsItLists) {
  // A damaged first line. It is reported only when the listing reads back that far.
  std::vector<std::string> lines = {"{\"time\": torn"};  // line 1
  std::vector<std::string> a, b;                          // the records of each port, as --json gives them
  for (int i = 0; i < 3000; ++i) {
    // i % 100 == 50 puts 30 records on B (i = 50, 150, … 2950) and 2970 on A.
    const bool onB = i % 100 == 50;
    // Some lines end as on Windows; one of B's is longer than any block.
    const Json r = {{"time", "2026-01-01T00:00:00.000+00:00"}, {"client", "window"}, {"port", onB ? "B" : "A"},
                    {"result", "written"}, {"reason", std::string(i == 1550 ? 300000 : i % 40, 'r') + std::to_string(i)}};
    (onB ? b : a).push_back(r.dump());
    // Every seventh line ends in \r. a and b hold the records without it, so the output must not
    // contain it either.
    lines.push_back(r.dump() + (i % 7 == 0 ? "\r" : ""));
    if (i == 2500) lines.push_back("not a record");
    if (i == 2600) lines.push_back("");
  }
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  std::ofstream(history, std::ios::binary) << bytes;
  const auto lineOf = [&](const std::string& text) {
    // A 1-based line number in the file for the first line equal to text.
    return std::to_string(std::find(lines.begin(), lines.end(), text) - lines.begin() + 1);
  };
  const auto joined = [](std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to) {
    std::string all;
    for (auto i = from; i != to; ++i) all += *i + "\n";
    return all;
  };
  const std::string damaged = history.string() + ": line ";

  const Result last = run({"history", "--json", "--last", "2", "--lang", "en"});
  EXPECT_EQ(last.exit, 0) << last.err;
  // Records 2998 and 2999 are both A's. Neither damaged line lies after them, so nothing is
  // reported.
  EXPECT_EQ(last.out, joined(a.end() - 2, a.end()));
  EXPECT_EQ(last.err, "") << "a line before the records listed was read";

  const Result someOfB = run({"history", "--json", "--port", "B", "--last", "16", "--lang", "en"});
  EXPECT_EQ(someOfB.exit, 0) << someOfB.err;
  EXPECT_EQ(someOfB.out, joined(b.end() - 16, b.end()));
  EXPECT_EQ(someOfB.err, damaged + lineOf("not a record") + " is no record; skipped\n");

  const Result allOfB = run({"history", "--json", "--port", "B", "--last", "1000", "--lang", "en"});
  EXPECT_EQ(allOfB.exit, 0) << allOfB.err;
  // 1000 is more than B's 30 records, so the whole file is read. Both damaged lines are reported,
  // in file order.
  EXPECT_EQ(allOfB.out, joined(b.begin(), b.end()));
  EXPECT_EQ(allOfB.err, damaged + "1 is no record; skipped\n" + damaged + lineOf("not a record") + " is no record; skipped\n");
}

namespace {

// Replaces the first occurrence of from. If from is absent, find gives npos and
// std::string::replace throws std::out_of_range.
std::string profileWith(const std::string& from, const std::string& to) {
  std::string p = kDefaultProfile;
  p.replace(p.find(from), from.size(), to);
  return p;
}

}  // namespace

TEST_F(MmsctlTest, DiffComparesFilesAndInstrumentsAndWritesNothing) {
  const auto same = write("same.json", kDefaultProfile);
  const auto other = write("other.json", profileWith(R"("COM4": {"baud": 9600, "parity": "none"})",
                                                     R"("COM4": {"baud": 19200, "parity": "even"})"));
  const Result equal = run({"diff", same.string(), write("copy.json", kDefaultProfile).string(), "--lang", "en"});
  EXPECT_EQ(equal.exit, 0) << equal.err;
  EXPECT_EQ(equal.out, "");
  // Equal sets: exit 0, nothing on standard output, and the notice on standard error.
  EXPECT_EQ(equal.err, "the two sets are equal\n");

  const Result differ = run({"diff", same.string(), other.string()});
  // Exit 5 when they differ, with one line per changed key, each going from the first source to
  // the second.
  EXPECT_EQ(differ.exit, 5) << differ.err;
  EXPECT_EQ(differ.out, "COM4.baud: 9600 -> 19200\nCOM4.parity: none -> even\n");

  // The instrument first, whatever the order on the command line.
  const Result unit = run({"diff", other.string(), "--port", port(), "--json"});
  EXPECT_EQ(unit.exit, 5) << unit.err;
  // The instrument comes first although it was named second, so from is its 9600 and to is the
  // file's 19200.
  EXPECT_EQ(Json::parse(unit.out),
            Json::parse(R"({"same":false,"changes":[{"key":"COM4.baud","from":9600,"to":19200},)"
                        R"({"key":"COM4.parity","from":"none","to":"even"}]})"));
  // Only setup, version, query and working mode reach the instrument; no write command is sent.
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking}));
  EXPECT_FALSE(fs::exists(history)) << "diff wrote a record";

  const Result broken = run({"diff", same.string(), write("broken.json", "{").string(), "--lang", "en"});
  // A profile that is not valid JSON exits 2, as does a diff given only one source.
  EXPECT_EQ(broken.exit, 2) << broken.err;
  const Result one = run({"diff", same.string(), "--lang", "en"});
  EXPECT_EQ(one.exit, 2);
  EXPECT_NE(one.err.find("diff compares two sources"), std::string::npos) << one.err;
}
