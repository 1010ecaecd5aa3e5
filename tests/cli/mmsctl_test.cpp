// mmsctl against simulated instruments on pseudo-terminals, natively: what it
// prints, its exit status, and what the instrument received on its line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/messages.h"
#include "mmsctl_fixture.h"
#include "platform/terminal_text.h"

using namespace mmsctl_tests;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Show with English text: the table is compared whole, and the instrument must get exactly setup,
// version, query and working mode, so reading never sends a parameter set.
TEST_F(MmsctlTest, ShowPrintsTheSetAndLeavesTheSetupStateAgain) {
  const Result r = run({"show", "--port", port(), "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "version: MMS-V1.23\n"
            "port   role       baud     parity\n"
            "COM1   slave      9600     none\n"
            "COM2   master 1   9600     none\n"
            "COM3   master 2   9600     none\n"
            "COM4   master 3   9600     none\n"
            "COM5   master 4   9600     none\n"
            "timeout: 500 ms\n"
            "poll: 100 ms\n");
  // The record holds commands in the order they arrived; working mode last is what takes the
  // instrument out of its setup state again.
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking}));
  expectReopenPauses(*instrument);
  // The simulator notices the close on its own thread, maybe after mmsctl has ended.
  EXPECT_TRUE(instrument->waitUntil([&] { return !instrument->isOpen(); }, 2s)) << "the port stayed open";
}

TEST_F(MmsctlTest, ShowJsonIsAProfileThatApplyTakesAsItIs) {
  // The JSON must equal kDefaultProfile byte for byte before it is fed back to apply.
  const Result r = run({"show", "--port", port(), "--json"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, kDefaultProfile);
  const auto file = write("shown.json", r.out);
  // Clearing the record makes the next comparison cover only the apply run, not the show before
  // it.
  instrument->clearRecord();
  const Result again = run({"apply", "--port", port(), file.string(), "--lang", "en"});
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(again.out, port() + ": already as wanted, nothing written\n");
  // Same four commands as a plain show: apply compared the profile with what it read and sent no
  // write between query and working mode.
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking}));
}

TEST_F(MmsctlTest, SetWritesTheWholeSetWithTheChangesAndReadsItBack) {
  // Two changes in one call, a port field and a top-level field; each is printed as old -> new.
  const Result r = run({"set", "--port", port(), "COM4.parity=even", "timeout=1500"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "COM4.parity: none -> even\ntimeout: 500 -> 1500\n");
  // The write carries all twelve values, not just the changed ones: five baud,parity pairs for
  // COM1 to COM5, then timeout and poll, followed by a second query that reads the set back.
  EXPECT_EQ(instrument->commands(),
            (std::vector<std::string>{kSetup, kVersion, kQuery,
                                      "+++@@@BBB=9600,none,9600,none,9600,none,9600,even,9600,none,1500,100\r\n",
                                      kQuery, kWorking}));
  expectReopenPauses(*instrument);
  // Index 7 is COM4's parity: COM1 takes 0 and 1, COM2 2 and 3, COM3 4 and 5, COM4 6 and 7.
  EXPECT_EQ(instrument->parameters()[7], "even");
}

TEST_F(MmsctlTest, BadInputIsRefusedBeforeThePortIsOpened) {
  // The profile stops inside the ports array, so the parser reaches the end of the text before the
  // closing bracket.
  const auto invalid = write("bad.json", "{\n  \"schema\": \"mms-profile/1\",\n  \"ports\": [\n");
  const auto unknownKey = write("typo.json", [] {
    std::string p = kDefaultProfile;
    // Nine characters is the quoted key "poll_ms"; "pol_ms" leaves valid JSON with one key the
    // profile does not have.
    p.replace(p.find("\"poll_ms\""), 9, "\"pol_ms\"");
    return p;
  }());
  const auto nestedFirmware = [&](const std::string& name, std::size_t levels) {
    std::string p = kDefaultProfile;
    // Eleven characters is the quoted firmware text, swapped for levels opening brackets and as
    // many closing ones, so the value becomes nested empty arrays.
    p.replace(p.find("\"MMS-V1.23\""), 11, std::string(levels, '[') + std::string(levels, ']'));
    return write(name, p);
  };
  // 100,000 levels in 200 KB: the depth that took mmsctl down with the stack.
  const auto deep = nestedFirmware("deep.json", 100000);
  // Sixteen brackets inside the top-level object make seventeen levels, one past the limit the
  // message names.
  const auto seventeen = nestedFirmware("seventeen.json", 16);
  const fs::path fifo = dir / "fifo.json";
  // A named pipe is neither a regular file nor a folder, so apply and save must refuse it by its
  // type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "folder.json");
  struct Case {
    std::vector<std::string> args;
    std::string said;  // part of the message on standard error
  };
  // Every case must end with exit 2 and its text somewhere on standard error; an empty said
  // matches any message, so the unknown command only has its status checked.
  const Case cases[] = {
      {{"apply", "--port", port(), deep.string()}, "deep.json: nested deeper than 16 levels at line 3, column 30"},
      {{"apply", "--port", port(), seventeen.string()}, "nested deeper than 16 levels"},
      {{"apply", "--port", port(), fifo.string()}, "it is a folder, a pipe or a device"},
      {{"apply", "--port", port(), (dir / "folder.json").string()}, "it is a folder, a pipe or a device"},
      {{"apply", "--port", port(), "/dev/zero"}, "it is a folder, a pipe or a device"},
      {{"save", "--port", port(), (dir / "missing" / "unit.json").string()}, "missing/unit.json"},
      {{"save", "--port", port(), (dir / "folder.json").string()}, "it is a folder or a device"},
      // Never a device: a save renamed over one would replace it.
      {{"save", "--port", port(), fifo.string()}, "cannot save to " + fifo.string()},
      {{"set", "--port", port(), "COM6.baud=9600"}, "COM6.baud"},
      {{"set", "--port", port(), "COM1.baud=9601"}, "9601"},
      {{"set", "--port", port(), "COM1.parity=NONE"}, "NONE"},
      {{"set", "--port", port(), "timeout=10001"}, "10001"},
      {{"set", "--port", port(), "poll=-1"}, "-1"},
      {{"set", "--port", port(), "COM1.baud=9600", "poll"}, "poll"},
      // A value that reads like a place in the message is shown as typed.
      {{"set", "--port", port(), "COM1.baud={expected}"}, "COM1.baud: {expected} is not one of 1200"},
      {{"apply", "--port", port(), invalid.string()}, "bad.json: line 3, column 13: the text ends here, before its closing ']'"},
      {{"apply", "--port", port(), unknownKey.string()}, "pol_ms"},
      {{"apply", "--port", port(), (dir / "none.json").string()}, "none.json"},
      {{"frobnicate"}, ""},
      {{"show"}, "--port"},
  };
  for (const Case& c : cases) {
    // A failure is labelled with the command and its last argument.
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Result r = run(c.args);
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // Across all cases the port was never opened: every refusal came from arguments and files alone.
  EXPECT_EQ(instrument->openCount(), 0) << "a refusal opened the port";
  // The pipe and the folder are still there, so no refusal removed or replaced them.
  EXPECT_TRUE(fs::is_fifo(fifo) && fs::is_directory(dir / "folder.json"));
}

TEST_F(MmsctlTest, ExitStatusSaysWhatFailedAndWorkingModeFollowsTheSetupState) {
  struct Case {
    const char* name;
    sim::Mode mode;
    std::vector<std::string> args;
    int exit;
    std::vector<std::string> commands;
  };
  // changedProfile differs in three values, as the write below shows: COM4 at 19200 and even, and
  // timeout 1500.
  const std::string profile = write("changed.json", changedProfile()).string();
  // Statuses here: 1 when the instrument misbehaves, 4 when the set read back differs from the one
  // written, 3 when the port cannot be opened, in which case nothing is sent.
  const Case cases[] = {
      {"silent", sim::Mode::Silent, {"show", "--port", port()}, 1, {kSetup}},
      {"not in setup state", sim::Mode::NoSetting, {"show", "--port", port()}, 1, {kSetup}},
      {"no parameter set", sim::Mode::NoQueryAnswer, {"show", "--port", port()}, 1,
       {kSetup, kVersion, kQuery, kWorking}},
      {"read-back differs", sim::Mode::KeepsItsSet, {"apply", "--port", port(), profile}, 4,
       {kSetup, kVersion, kQuery,
        "+++@@@BBB=9600,none,9600,none,9600,none,19200,even,9600,none,1500,100\r\n", kQuery, kWorking}},
      {"no such port", sim::Mode::Normal, {"show", "--port", (dir / "ttyNone").string()}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one simulator, so each starts from an empty record and sets its own mode.
    instrument->clearRecord();
    instrument->setMode(c.mode);
    const Result r = run(c.args);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(instrument->commands(), c.commands);
  }
}

TEST_F(MmsctlTest, InterruptAfterTheSetupStateStillSendsWorkingMode) {
  instrument->setMode(sim::Mode::NoQueryAnswer);  // the query's wait is where it is interrupted
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    instrument->clearRecord();
    // The callback gets the child's pid; it waits for three commands, so the query is out, then
    // 300 ms more so mmsctl is inside the wait for its answer.
    const Result r = run({"show", "--port", port()}, [&](pid_t pid) {
      awaitCommands(*instrument, 3, 10s);
      std::this_thread::sleep_for(300ms);
      kill(pid, signal);
    });
    // Exit 130 for either signal, and working mode still follows the query before mmsctl ends.
    EXPECT_EQ(r.exit, 130) << r.err;
    // The run must end under 1800 + 700 ms, so the signal cut the wait short.
    EXPECT_LT(r.ms, 1800 + 700) << "the interrupt did not end the wait";
    EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking}));
  }
}

TEST_F(MmsctlTest, APortVanishingMidSessionIsExitThreeNamingThePort) {
  instrument->setMode(sim::Mode::NoQueryAnswer);
  const Result r = run({"show", "--port", port(), "--lang", "en"}, [&](pid_t) {
    // Once the query is out, the simulator's port goes away while mmsctl waits for the answer.
    awaitCommands(*instrument, 3, 10s);
    instrument->vanish();
  });
  // A port failing mid-session gives exit 3, like a port that never opened, and the message names
  // the port.
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_NE(r.err.find(port() + ": the port failed"), std::string::npos) << r.err;
  EXPECT_LT(r.ms, 1800) << "waited for an answer on a port that had gone";
}

TEST_F(MmsctlTest, TraceShowsEachCommandAndEachReplyOnALineWithItsTime) {
  const Result r = run({"show", "--port", port(), "--trace"});
  EXPECT_EQ(r.exit, 0) << r.err;
  // "MS PORT > BYTES": four commands, four replies, each reply whole however its bytes came.
  const std::vector<std::string> expected{
      "> +++@@@BBB=setting\\r\\n", "< setting ok\\r\\n",  "> +++@@@BBB=Ver\\r\\n",
      "< MMS-V1.23\\r\\n",        "> +++@@@BBB=?\\r\\n", "< +++@@@BBB=9600,none,9600,none,9600,none,9600,none,9600,none,500,100\\r\\n",
      "> +++@@@BBB=working\\r\\n", "< working ok\\r\\n"};
  // Each trace line splits into milliseconds, the port name, and the rest from the direction sign
  // on; only the rest is compared.
  std::istringstream lines(r.err);
  std::string line;
  std::vector<std::string> seen;
  // Starting at -1 lets a first stamp of 0 pass the check that stamps do not go back.
  long long previous = -1;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    long long ms = -1;
    std::string name;
    fields >> ms >> name;
    // Any line on standard error that is not a trace line stops the test here.
    ASSERT_EQ(name, port()) << line;
    EXPECT_GE(ms, previous) << "time stamps go forward: " << r.err;
    previous = ms;
    std::string rest;
    std::getline(fields >> std::ws, rest);
    seen.push_back(rest);
  }
  EXPECT_EQ(seen, expected) << r.err;
  // Standard error is a pipe in this run, so no escape byte from drawn progress may appear in it.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "progress drawn on a pipe";
}

// A byte the trace escapes reads as the same byte in the text output.
TEST_F(MmsctlTest, TraceEscapesBytesInTheHexOfTheTextOutput) {
  // A version reply with an escape sequence and two high bytes; the trace must show each as a
  // lowercase \x escape and the line end as \r\n.
  instrument->setVersionText("V2.07\x1b[2J\xB0\xE6\r\n");
  const Result r = run({"show", "--port", port(), "--trace"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.err.find(" < V2.07\\x1b[2J\\xb0\\xe6\\r\\n\n"), std::string::npos) << r.err;
}

TEST_F(MmsctlTest, SaveWritesTheFileWholeOrLeavesTheOldOne) {
  const auto file = write("unit.json", "old contents\n");
  const auto listing = [this] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  };
  // Names in the folder before any save; a temporary file left beside the target would add one.
  const std::set<std::string> before = listing();
  // A silent instrument makes the save fail with exit 1, and the old contents must stay.
  instrument->setMode(sim::Mode::Silent);
  Result r = run({"save", "--port", port(), file.string()});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(readFile(file), "old contents\n");
  instrument->setMode(sim::Mode::Normal);
  r = run({"save", "--port", port(), file.string()});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(readFile(file), kDefaultProfile);
  // The path "-" sends the profile to standard output instead of a file.
  r = run({"save", "--port", port(), "-"});
  EXPECT_EQ(r.out, kDefaultProfile);
  EXPECT_EQ(listing(), before) << "a temporary file was left behind";
}

TEST_F(MmsctlTest, SaveKeepsEveryOtherFileTheTargetsModeAndItsLink) {
  // A stale temporary name of an earlier save, pointing at someone else's file.
  const auto victim = write("victim.txt", "someone else's\n");
  // The .partial name beside the target is a link to another file; a save writing through it would
  // change victim.txt.
  fs::create_symlink(victim, dir / "unit.json.partial");
  fs::create_directory(dir / "store");
  const auto real = write("store/unit.json", "old contents\n");
  // The real file has mode 0600 and unit.json is a relative link to it; the save must write the
  // real file, keep the link and keep the mode.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("store/unit.json", dir / "unit.json");
  const Result r = run({"save", "--port", port(), (dir / "unit.json").string()});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(readFile(victim), "someone else's\n");
  EXPECT_TRUE(fs::is_symlink(dir / "unit.json")) << "the link was replaced by a plain file";
  EXPECT_EQ(readFile(real), kDefaultProfile);
  // Masking drops the type bits so only permission bits are compared.
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
}

// A file its owner made read-only is not replaced, though the folder would
// allow the rename: refused before the instrument is touched, as a shell's
// redirect would refuse it. Root may write any file, so another user saves.
TEST_F(MmsctlTest, SaveRefusesAReadOnlyTargetBeforeTheInstrumentIsTouched) {
  // setpriv runs mmsctl under another user, since root could write a read-only file.
  ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv (util-linux) is needed to run mmsctl as another user";
  // The pseudo-terminal and the folder are opened to all users, so neither is what refuses the
  // save.
  ASSERT_EQ(chmod(instrument->slavePath().c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const auto file = write("unit.json", "kept as it is\n");
  const auto entries = [&] { return std::distance(fs::directory_iterator(dir), {}); };
  const auto before = entries();
  // The file goes to uid and gid 65534 and mode 0444, which leaves no write bit for anyone.
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  const auto c = support::runChild({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                    MMSCTL_PATH, "save", "--port", port(), file.string(), "--no-record", "--lang", "en"});
  EXPECT_EQ(c.exit, 2) << c.err;
  EXPECT_EQ(c.err, "cannot save to " + file.string() + ": it is read-only; make it writable or name another file\n");
  // No open: the refusal came before the port.
  EXPECT_EQ(instrument->openCount(), 0);
  EXPECT_EQ(readFile(file), "kept as it is\n");
  // Same entry count as before: no temporary file was made before refusing.
  EXPECT_EQ(entries(), before) << "a temporary file was left beside the target";
}

TEST_F(MmsctlTest, ASaveThatFailsAfterTheInstrumentWasReadIsExitSixAndKeepsTheOldFile) {
  // The folder takes the file when it is checked, and no longer once the instrument has been read.
  const auto file = write("unit.json", "old contents\n");
  const fs::path blocker = dir / "blocker";
  // The callback waits up to 5 s for the first command, after the target was checked, then moves
  // the old file to blocker and puts a folder at its path.
  const Result r = run({"save", "--port", port(), file.string()}, [&](pid_t) {
    // Replaced by a folder once the session has begun: no rename can go over a folder.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (instrument->commands().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    fs::rename(file, blocker);
    fs::create_directory(file);
  });
  // Exit 6 marks a save that failed after reading; the old contents survive in blocker.
  EXPECT_EQ(r.exit, 6) << r.err;
  EXPECT_NE(r.err.find("the instrument was read, but"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(blocker), "old contents\n");
  ASSERT_FALSE(instrument->commands().empty());
  // Working mode is still the last command, though the save failed after it.
  EXPECT_EQ(instrument->commands().back(), kWorking) << "the instrument was left in working mode first";
}

TEST_F(MmsctlTest, ApplyToSeveralInstrumentsAtOnceReportsEachAndTheWorst) {
  sim::InstrumentSim* second = addInstrument("ttyB");
  sim::InstrumentSim* silent = addInstrument("ttyC");
  // Three instruments are named in one run; the third never answers.
  silent->setMode(sim::Mode::Silent);
  const auto file = write("changed.json", changedProfile());
  const Result r = run({"apply", "--port", port("ttyA"), "--port", port("ttyB"), "--port", port("ttyC"),
                        file.string(), "--lang", "en"});
  // Two instruments succeed and one fails, and the run's status is 1.
  EXPECT_EQ(r.exit, 1) << r.err;
  // Successes go to standard output in the order the ports were named, the failure to standard
  // error.
  EXPECT_EQ(r.out, port("ttyA") + ": written and read back, 3 changed\n" + port("ttyB") +
                       ": written and read back, 3 changed\n");
  EXPECT_NE(r.err.find(port("ttyC") + ": the instrument does not answer"), std::string::npos) << r.err;
  for (auto* s : {instrument, second}) {
    // Index 6 is COM4's baud and index 10 the timeout, both changed on the two instruments that
    // answer.
    EXPECT_EQ(s->parameters()[6], "19200");
    EXPECT_EQ(s->parameters()[10], "1500");
  }
  // One at a time would take three sessions' time.
  EXPECT_LT(r.ms, 2 * 3000.0);
}

TEST_F(MmsctlTest, DryRunShowsTheDifferencesAndWritesNothing) {
  const auto file = write("changed.json", changedProfile());
  // --dry-run reads and compares but must not write.
  const Result r = run({"apply", "--port", port(), file.string(), "--dry-run", "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, port() + ": would change 3\n  COM4.baud: 9600 -> 19200\n  COM4.parity: none -> even\n"
                             "  timeout: 500 -> 1500\n");
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking}));
}

TEST_F(MmsctlTest, PortsListsEachPortOnceAndOpensNone) {
  // The list depends on the machine, so only the agreement of text and JSON is checked.
  const Result text = run({"ports"});
  EXPECT_EQ(text.exit, 0) << text.err;
  const Result json = run({"ports", "--json"});
  EXPECT_EQ(json.exit, 0) << json.err;
  // Whatever this machine has: one array entry per text line, each with both keys.
  std::size_t lines = 0;
  for (char c : text.out) lines += c == '\n';
  std::size_t entries = 0;
  // Each quoted "port" key counts as one JSON entry, to compare with the text's line count.
  for (std::size_t at = json.out.find("\"port\""); at != std::string::npos; at = json.out.find("\"port\"", at + 1)) ++entries;
  EXPECT_EQ(entries, lines) << json.out;
  EXPECT_EQ(json.out.front(), '[');
  EXPECT_EQ(instrument->openCount(), 0);
}

TEST_F(MmsctlTest, SetRefusesToWriteBackAValueTheInstrumentHoldsThatNoListHas) {
  // Index 4 is COM3's baud; 12345 is in no list of allowed values, so the whole set could not be
  // written back.
  instrument->setParameters({"9600", "none", "9600", "none", "12345", "none", "9600", "none", "9600", "none", "500", "100"});
  const Result r = run({"set", "--port", port(), "COM1.baud=19200", "--lang", "en"});
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_NE(r.err.find("no valid value in COM3.baud"), std::string::npos) << r.err;
  // Only the four reading commands: no write went out.
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking}))
      << "a set with a hole in it was written";
}

TEST_F(MmsctlTest, OnATerminalEachPortHasAProgressLineRewrittenInPlace) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  // The run is given the pseudo-terminal's descriptor, so mmsctl sees a terminal instead of a
  // pipe.
  const Result r = run({"show", "--port", port(), "--lang", "en"}, {}, terminal.fd());
  const std::string& seen = terminal.finish();
  EXPECT_EQ(r.exit, 0);
  // Each step shows as the port, two spaces and the step's name.
  for (const char* step : {"setup", "version", "query", "working mode", "done"})
    EXPECT_NE(seen.find(port() + "  " + step), std::string::npos) << step << " in " << ::testing::PrintToString(seen);
  // ESC [1A moves the cursor up one line, which is how the progress line is drawn over itself.
  EXPECT_NE(seen.find("\x1b[1A"), std::string::npos) << "the line was not rewritten in place";
}

// A terminal without escape sequences gets plain lines, and a narrow one lines
// cut to its width: a wrapped line would leave fragments at each rewrite.
TEST_F(MmsctlTest, ProgressFitsTheTerminalItIsOn) {
  // A short name, so that a step shows within 20 columns.
  const fs::path shortPort = fs::temp_directory_path() / ("mt" + std::to_string(getpid()));
  fs::remove(shortPort);
  fs::create_symlink(port(), shortPort);
  // TERM is saved and restored after the loop, since setenv changes this process's environment for
  // later tests.
  const std::string previousTerm = std::getenv("TERM") ? std::getenv("TERM") : "";
  struct Case {
    const char* term;
    unsigned short columns;
    const char* lang;
  } const cases[] = {{"dumb", 0, "en"}, {"dumb", 20, "zh"}, {"xterm", 20, "zh"}, {"xterm", 20, "en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term + ", " + std::to_string(c.columns) + " columns, " + c.lang);
    setenv("TERM", c.term, 1);
    Terminal terminal(c.columns);
    ASSERT_TRUE(terminal.ok());
    const Result r = run({"show", "--port", shortPort.string(), "--lang", c.lang}, {}, terminal.fd());
    const std::string seen = terminal.finish();
    EXPECT_EQ(r.exit, 0);
    const bool dumb = std::string(c.term) == "dumb";
    if (dumb) {
      EXPECT_EQ(seen.find('\x1b'), std::string::npos) << ::testing::PrintToString(seen);
    }
    // What each line shows: escape sequences out, a carriage return starts it afresh.
    const std::string plain = std::regex_replace(seen, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
    std::vector<std::string> shown;
    std::string line;
    for (char ch : plain) {
      // Newline and carriage return both end a shown line; empty pieces between them are dropped.
      if (ch == '\n' || ch == '\r') {
        if (!line.empty()) shown.push_back(line);
        line.clear();
      } else {
        line += ch;
      }
    }
    if (!line.empty()) shown.push_back(line);
    const cli::Lang lang = std::string(c.lang) == "zh" ? cli::Lang::Chinese : cli::Lang::English;
    for (cli::Msg step : {cli::Msg::stepSetup, cli::Msg::stepVersion, cli::Msg::stepQuery, cli::Msg::stepWorking}) {
      const std::string full = shortPort.string() + "  " + std::string(cli::text(step, lang));
      // Cut at a character's end, never within one.
      const auto fits = [&](const std::string& s) {
        // A shown line fits if it is a prefix of the full line ending on a UTF-8 boundary (the
        // next byte not 10xxxxxx) and, with no width, is the whole line; otherwise its display
        // width is at most the column count.
        return full.rfind(s, 0) == 0 && (s.size() == full.size() || (full[s.size()] & 0xC0) != 0x80) &&
               (c.columns == 0 ? s == full : platform::displayWidth(s) <= c.columns);
      };
      EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), fits)) << full << " in " << ::testing::PrintToString(seen);
    }
    if (c.columns) {
      // With a width set, no shown line may be wider than the terminal, so nothing wraps.
      for (const std::string& s : shown) EXPECT_LE(platform::displayWidth(s), c.columns) << ::testing::PrintToString(s);
    }
    if (dumb) {
      // Each state once, on a line of its own.
      EXPECT_EQ(std::count(shown.begin(), shown.end(), shown.front()), 1) << ::testing::PrintToString(seen);
    }
  }
  // Setting an empty TERM and then unsetting it restores the case where TERM was absent.
  setenv("TERM", previousTerm.c_str(), 1);
  if (previousTerm.empty()) unsetenv("TERM");
  fs::remove(shortPort);
}

TEST_F(MmsctlTest, ChineseMessagesWhereTheEnvironmentIsChinese) {
  // NoSetting makes show fail with a message, whose language is what is checked.
  instrument->setMode(sim::Mode::NoSetting);
  // With no --lang, LANG chooses Chinese; it is unset before the English run.
  setenv("LANG", "zh_CN.UTF-8", 1);
  const Result zh = run({"show", "--port", port()});
  unsetenv("LANG");
  EXPECT_NE(zh.err.find("仪表未处于设置模式"), std::string::npos) << zh.err;
  const Result en = run({"show", "--port", port(), "--lang", "en"});
  EXPECT_NE(en.err.find("not in its setup state"), std::string::npos) << en.err;
}

// Under a locale whose character set is not UTF-8 (GB18030 on an older
// Chinese system) the Chinese words would show as garbage: said once, in
// words such a terminal shows.
TEST_F(MmsctlTest, AChineseLocaleThatIsNotUtf8IsToldOnceThatOutputIsUtf8) {
  const fs::path locale = dir / "locales" / "zh_CN.GB18030";
  fs::create_directories(locale.parent_path());
  // localedef builds a GB18030 locale in the test folder; its status is ignored and the LC_CTYPE
  // file checked instead.
  const std::string make = "localedef -c -i zh_CN -f GB18030 " + locale.string() + " >/dev/null 2>&1";
  [[maybe_unused]] const int made = std::system(make.c_str());
  ASSERT_TRUE(fs::exists(locale / "LC_CTYPE")) << "localedef (package locales) could not make a GB18030 locale";
  // LOCPATH points the C library at that folder so LANG can name the locale just built.
  setenv("LOCPATH", locale.parent_path().c_str(), 1);
  setenv("LANG", "zh_CN.GB18030", 1);
  const Result zh = run({"show", "--port", port()});
  const Result en = run({"show", "--port", port(), "--lang", "en"});
  unsetenv("LANG");
  unsetenv("LOCPATH");
  const std::string note = "mmsctl: output is UTF-8, but this locale's character set is GB18030";
  EXPECT_EQ(zh.exit, 0) << zh.err;
  // rfind at 0 returning 0 means standard error starts with the note; nothing found from position
  // 1 means it is not repeated.
  EXPECT_EQ(zh.err.rfind(note, 0), 0u) << zh.err;
  EXPECT_EQ(zh.err.find(note, 1), std::string::npos) << "said more than once: " << zh.err;
  EXPECT_EQ(en.err.find(note), std::string::npos) << "English needs no note: " << en.err;
}

// What a value must be is worded in the chosen language too, never left in English.
TEST_F(MmsctlTest, WhatAValueMustBeIsSaidInTheChosenLanguage) {
  std::string profile = kDefaultProfile;
  // Seventeen characters cover the key, colon, space and 500; 10001 is one past the range.
  profile.replace(profile.find("\"timeout_ms\": 500"), 17, "\"timeout_ms\": 10001");
  const auto late = write("late.json", profile);
  const struct {
    std::vector<std::string> args;
    std::string chinese, english;
  } cases[] = {
      {{"set", "--port", port(), "COM1.baud=9601"}, "COM1.baud：9601不是以下之一：1200, 2400, 4800, 9600",
       "COM1.baud: 9601 is not one of 1200, 2400, 4800, 9600"},
      {{"set", "--port", port(), "poll=x"}, "poll：x不是0到10000的整数", "poll: x is not a whole number from 0 to 10000"},
      {{"apply", "--port", port(), late.string()}, "timeout_ms：应为0到10000的整数 (10001)",
       "timeout_ms: expected a whole number from 0 to 10000 (10001)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> zh = c.args, en = c.args;
    // Each case runs twice, with --lang zh or --lang en added after its arguments.
    zh.insert(zh.end(), {"--lang", "zh"});
    en.insert(en.end(), {"--lang", "en"});
    const Result rz = run(zh), re = run(en);
    EXPECT_EQ(rz.exit, 2);
    EXPECT_NE(rz.err.find(c.chinese), std::string::npos) << rz.err;
    EXPECT_NE(re.err.find(c.english), std::string::npos) << re.err;
  }
  // Every refusal here came before the port was opened.
  EXPECT_EQ(instrument->openCount(), 0);
}

// The version is the instrument's text in code page 936, decoded as the window
// decodes it; none of its bytes reaches a terminal as a control character.
TEST_F(MmsctlTest, TheVersionIsDecodedAsTheWindowDecodesItAndNeverControlsTheTerminal) {
  struct Case {
    const char* name;
    std::string reply;
    std::string shown;  // in the table
    std::string json;   // the profile's firmware line
  };
  const Case cases[] = {
      {"GBK", "MMS-V1.23\xB0\xE6\xB1\xBE\r\n", "MMS-V1.23版本", R"("firmware": "MMS-V1.23版本",)"},
      {"a byte that is no character", "V\x81\x30\xFF\r\n", "V\xEF\xBF\xBD" "0\xEF\xBF\xBD",
       "\"firmware\": \"V\xEF\xBF\xBD" "0\xEF\xBF\xBD\","},
      {"escape sequences", "V2.07\x1b]0;pwned\x07\x1b[2J\r\n", R"(V2.07\x1b]0;pwned\x07\x1b[2J)",
       R"("firmware": "V2.07\u001b]0;pwned\u0007\u001b[2J",)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    instrument->setVersionText(c.reply);
    const Result text = run({"show", "--port", port(), "--lang", "en"});
    EXPECT_EQ(text.exit, 0) << text.err;
    // Only the first line, the version, is compared.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "version: " + c.shown);
    // ESC and BEL must never reach standard output raw.
    for (char control : {'\x1b', '\x07'}) EXPECT_EQ(text.out.find(control), std::string::npos) << "raw on stdout";
    const Result json = run({"show", "--port", port(), "--json"});
    EXPECT_EQ(json.exit, 0) << json.err;
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
  }
}
