// What mmsctl owes the instrument and the other users of its port: working
// mode sent whatever ends a session once the setup command is on the line, and
// no interrupt cutting that short; one session per port; the port left usable
// by the next program of any user.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mmsctl_fixture.h"

using namespace mmsctl_tests;
using namespace std::chrono_literals;
using sim::Command;

namespace {


class MmsctlInterrupts : public MmsctlTest, public ::testing::WithParamInterface<int> {};

// One case per wait a session can be in when the signal comes. The reply of
// the step is held back, so the signal surely falls into its wait.
TEST_P(MmsctlInterrupts, EachWaitEndsAtOnceAndWorkingModeIsSentWhenOwedWhateverFollows) {
  const int signal = GetParam();
  struct Case {
    const char* name;
    bool apply;
    Command heldBack;
    int nth;
    std::vector<std::string> commands;  // the last one's wait is interrupted, then working mode
    const char* message;                // standard error, {port} for the port
  };
  const std::string back = "{port}: interrupted; the instrument is back in working mode\n";
  // The write is on the line: its answer is awaited whole, so that what the unit stored is known.
  const std::string unacknowledged =
      "{port}: the write got no acknowledgement; the instrument may have stored the new set (mmsctl show --port "
      "{port} reads what it holds)\n" + back;
  // Acknowledged, then cut short: the unit holds the new set, though it was not read back.
  const std::string stored =
      "{port}: the instrument acknowledged the new set; it was not read back (mmsctl show --port {port} reads "
      "what it holds)\n" + back;
  const std::string unanswered =
      "{port}: interrupted\n{port}: the working-mode command got no answer; the instrument may still be in its "
      "setup state (mmsctl show --port {port} returns it to working mode)\n";
  const Case cases[] = {
      {"setup wait", false, Command::Setup, 1, {kSetup}, back.c_str()},
      {"version", false, Command::Version, 1, {kSetup, kVersion}, back.c_str()},
      {"query", false, Command::Query, 1, {kSetup, kVersion, kQuery}, back.c_str()},
      {"write", true, Command::Write, 1, {kSetup, kVersion, kQuery, kWrite}, unacknowledged.c_str()},
      {"read-back", true, Command::Query, 2, {kSetup, kVersion, kQuery, kWrite, kQuery}, stored.c_str()},
      // Interrupted in the working-mode wait itself: it runs its course.
      {"working mode", false, Command::Working, 1, {kSetup, kVersion, kQuery, kWorking}, unanswered.c_str()},
  };
  const std::string profile = write("changed.json", changedProfile()).string();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::InstrumentSim& s = *addInstrument("tty" + std::to_string(++n));
    const std::string p = port("tty" + std::to_string(n));
    s.replaceReplyAt({c.heldBack, c.nth}, "");
    std::vector<std::string> args{c.apply ? "apply" : "show", "--port", p, "--lang", "en"};
    if (c.apply) args.push_back(profile);
    const std::size_t before = c.commands.size();
    const Result r = run(args, [&](pid_t pid) {
      awaitCommands(s, before, 10s);
      std::this_thread::sleep_for(300ms);
      kill(pid, signal);
      // More interrupts while working mode is on its way change nothing.
      if (c.heldBack != Command::Working) awaitCommands(s, before + 1, 5s);
      for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(60ms);
        kill(pid, SIGINT);
      }
    });
    EXPECT_EQ(r.exit, 130) << r.err;
    std::vector<std::string> expected = c.commands;
    if (c.heldBack != Command::Working) expected.push_back(kWorking);
    EXPECT_EQ(s.commands(), expected);
    std::string message = c.message;
    for (std::size_t at; (at = message.find("{port}")) != std::string::npos;) message.replace(at, 6, p);
    EXPECT_EQ(r.err, message);
    if (c.heldBack != Command::Working) {
      EXPECT_FALSE(s.inSetupState());
    }
    // The interrupted wait ended at once: the whole run is its commands' pauses
    // and replies, one working-mode exchange, and the held-back wait cut short.
    EXPECT_LT(r.ms, 400.0 * static_cast<double>(expected.size()) + 2000 + 1500);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, MmsctlInterrupts, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& signal) { return std::string(sigabbrev_np(signal.param)); });

// Ctrl+\ (SIGQUIT), a stray kill -USR1, an alarm: whatever signal would end the
// program, the write already acknowledged is followed by working mode and
// recorded, as after Ctrl+C.
TEST_F(MmsctlTest, EverySignalThatWouldEndTheProgramStillSendsWorkingModeAndRecordsTheWrite) {
  const std::string profile = write("changed.json", changedProfile()).string();
  const int signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGXCPU, SIGRTMIN + 3};
  int n = 0;
  for (const int signal : signals) {
    SCOPED_TRACE(std::to_string(signal) + " " + (sigabbrev_np(signal) ? sigabbrev_np(signal) : "RT"));
    sim::InstrumentSim& s = *addInstrument("tty" + std::to_string(++n));
    s.replaceReplyAt({Command::Query, 2}, "");  // the read-back held back: the signal falls into its wait
    const Result r = run({"apply", "--port", port("tty" + std::to_string(n)), profile, "--lang", "en"}, [&](pid_t pid) {
      ASSERT_TRUE(s.waitUntil([&] { return s.commands().size() >= 5; }, 10s));
      std::this_thread::sleep_for(300ms);
      kill(pid, signal);
    });
    EXPECT_EQ(r.exit, 130) << r.err;
    EXPECT_EQ(s.commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWrite, kQuery, kWorking}));
    EXPECT_FALSE(s.inSetupState());
  }
  const auto records = linesOf(history);
  EXPECT_EQ(records.size(), std::size(signals));
  for (const std::string& record : records) EXPECT_NE(record.find("\"result\":\"written\""), std::string::npos) << record;
}

// The interrupt comes while the write's acknowledgement is on its way: the
// wait runs on, the unit's answer is taken, and what is known is said and
// recorded: the new set is stored, though not read back.
TEST_F(MmsctlTest, AnInterruptAfterTheWriteWentOutStillTakesItsAcknowledgement) {
  instrument->setReplyDelay(600ms);
  const Result r = run({"apply", "--port", port(), write("changed.json", changedProfile()).string(), "--lang", "en"},
                       [&](pid_t pid) {
                         ASSERT_TRUE(instrument->waitUntil([&] { return instrument->commands().size() >= 4; }, 20s));
                         std::this_thread::sleep_for(100ms);
                         kill(pid, SIGINT);
                       });
  EXPECT_EQ(r.exit, 130) << r.err;
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWrite, kWorking}));
  EXPECT_EQ(r.err, port() + ": the instrument acknowledged the new set; it was not read back (mmsctl show --port " +
                       port() + " reads what it holds)\n" + port() +
                       ": interrupted; the instrument is back in working mode\n");
  EXPECT_EQ(instrument->parameters()[6], "19200");
  const auto records = linesOf(history);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"result\":\"written\""), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("not read back"), std::string::npos) << records[0];
}

// The setup reply has come, but its frame is not closed yet (80 ms of quiet):
// the instrument is in its setup state already.
TEST_F(MmsctlTest, AnInterruptInTheSetupRepliesQuietGapStillSendsWorkingMode) {
  const Result r = run({"show", "--port", port(), "--lang", "en"}, [&](pid_t pid) {
    awaitCommands(*instrument, 1, 10s);
    std::this_thread::sleep_for(30ms);
    kill(pid, SIGINT);
  });
  EXPECT_EQ(r.exit, 130) << r.err;
  const auto commands = instrument->commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands.front(), kSetup);
  // Where a loaded machine delays the signal past the gap, it falls into the
  // version's pause or wait instead; working mode is owed all the same.
  EXPECT_EQ(commands.back(), kWorking);
  EXPECT_LE(commands.size(), 3u);
  EXPECT_EQ(r.err, port() + ": interrupted; the instrument is back in working mode\n");
  EXPECT_FALSE(instrument->inSetupState());
}

TEST_F(MmsctlTest, AnInterruptInTheSetupWaitOfASilentInstrumentStillSendsWorkingMode) {
  instrument->setMode(sim::Mode::Silent);
  const Result r = run({"show", "--port", port(), "--lang", "en"}, [&](pid_t pid) {
    awaitCommands(*instrument, 1, 10s);
    std::this_thread::sleep_for(300ms);
    kill(pid, SIGINT);
  });
  // The setup command is on the line and its wait was cut short: the
  // instrument may have taken it, so working mode follows (unanswered here).
  EXPECT_EQ(r.exit, 130) << r.err;
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kWorking}));
  EXPECT_NE(r.err.find("the working-mode command got no answer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("back in working mode"), std::string::npos) << "claims what did not happen: " << r.err;
}

// An interrupted program that goes on talking says why, where someone watches.
TEST_F(MmsctlTest, OnATerminalAnInterruptSaysThatWorkingModeIsBeingSent) {
  instrument->replaceReplyAt({Command::Query, 1}, "");
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  const Result r = run({"show", "--port", port(), "--lang", "en"}, [&](pid_t pid) {
    awaitCommands(*instrument, 3, 10s);
    std::this_thread::sleep_for(300ms);
    kill(pid, SIGINT);
  }, terminal.fd());
  const std::string& seen = terminal.finish();
  EXPECT_EQ(r.exit, 130);
  EXPECT_NE(seen.find("interrupted: returning the instrument to working mode first"), std::string::npos) << seen;
  EXPECT_NE(seen.find("interrupted; the instrument is back in working mode"), std::string::npos) << seen;
}

// After a hang-up the terminal may be gone: a message that cannot be written
// stops nothing, working mode least of all.
TEST_F(MmsctlTest, AStandardErrorThatIsGoneStopsNothing) {
  instrument->replaceReplyAt({Command::Query, 1}, "");
  int gone[2];
  ASSERT_EQ(pipe(gone), 0);
  close(gone[0]);  // every write to standard error now fails
  const Result r = run({"show", "--port", port(), "--trace"}, [&](pid_t pid) {
    awaitCommands(*instrument, 3, 10s);
    std::this_thread::sleep_for(300ms);
    kill(pid, SIGHUP);
  }, gone[1]);
  close(gone[1]);
  EXPECT_EQ(r.exit, 130);
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking}));
  EXPECT_FALSE(instrument->inSetupState());
}

// A working-mode command that gets no answer leaves the instrument maybe in
// its setup state: a failure, though the set was read.
TEST_F(MmsctlTest, AnUnansweredWorkingModeCommandIsAFailure) {
  instrument->replaceReplyAt({Command::Working, 1}, "");
  const Result r = run({"show", "--port", port(), "--lang", "en"});
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_NE(r.out.find("COM5"), std::string::npos) << "the set read is still shown: " << r.out;
  EXPECT_EQ(r.err, port() + ": the working-mode command got no answer; the instrument may still be in its setup "
                            "state (mmsctl show --port " + port() + " returns it to working mode)\n");
}

TEST_F(MmsctlTest, ALostWriteAcknowledgementSaysTheSetMayBeStored) {
  instrument->replaceReplyAt({Command::Write, 1}, "");
  const Result r = run({"apply", "--port", port(), write("changed.json", changedProfile()).string(), "--lang", "en"});
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_NE(r.err.find(port() + ": the write got no acknowledgement; the instrument may have stored the new set "
                                "(mmsctl show --port " + port() + " reads what it holds)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWrite, kWorking}));
}

// A second mmsctl on a port in use is refused at once and sends nothing; the
// first one's session goes on untouched, its commands alone on the line.
TEST_F(MmsctlTest, ASecondMmsctlOnAPortInUseIsRefusedAndTheFirstIsUntouched) {
  instrument->setReplyDelay(100ms);
  const std::string changed = write("changed.json", changedProfile()).string();
  std::string other = kDefaultProfile;
  other.replace(other.find("\"timeout_ms\": 500"), 17, "\"timeout_ms\": 700");
  const std::string otherFile = write("other.json", other).string();
  pid_t firstPid = 0;
  Result first;
  std::thread firstRun([&] {
    first = run({"apply", "--port", port(), changed, "--lang", "en"}, [&](pid_t pid) { firstPid = pid; });
  });
  ASSERT_TRUE(instrument->waitUntil([&] { return instrument->commands().size() >= 2; }, 10s));
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"apply", {"apply", "--port", port(), otherFile, "--lang", "en"}},
      {"show", {"show", "--port", port(), "--lang", "en"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result second = run(c.args);
    EXPECT_EQ(second.exit, 3) << second.err;
    EXPECT_LT(second.ms, 1000) << "did not refuse at once";
    EXPECT_NE(second.err.find(port() + ": the port is in use by another mmsctl (process " +
                              std::to_string(firstPid) + ", mmsctl)"),
              std::string::npos)
        << second.err;
  }
  firstRun.join();
  EXPECT_EQ(first.exit, 0) << first.err;
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWrite, kQuery, kWorking}));
  // The lock went with its holder: the port is free again.
  EXPECT_EQ(run({"show", "--port", port()}).exit, 0);
}

TEST_F(MmsctlTest, ThePortNamedTwiceIsBadUsageAndNeverOpened) {
  const auto file = write("changed.json", changedProfile());
  fs::create_symlink(port(), dir / "alias");
  for (const std::string& second : {port(), (dir / "alias").string(), (dir / "." / "ttyA").string()}) {
    SCOPED_TRACE(second);
    const Result r = run({"apply", "--port", port(), "--port", second, file.string(), "--lang", "en"});
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_EQ(r.err, port() + " and " + second + " are the same port; name each port once\n");
  }
  EXPECT_EQ(instrument->openCount(), 0);
}

// Tests run as root, whom the exclusive flag does not bind: the user of a
// pseudo-terminal must be someone else to see it.
TEST_F(MmsctlTest, AnotherUserCanUseThePortTwiceInARowAndAfterUs) {
  ASSERT_EQ(chmod(instrument->slavePath().c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const auto asNobody = [&] {
    const auto c = support::runChild({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                      MMSCTL_PATH, "show", "--port", port()});
    return Result{c.exit, c.out, c.err, c.ms(), c.maxRssKb};
  };
  ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv (util-linux) is needed to run mmsctl as another user";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Result r = asNobody();
    EXPECT_EQ(r.exit, 0) << r.err;
  }
  EXPECT_EQ(run({"show", "--port", port()}).exit, 0);
  const Result after = asNobody();
  EXPECT_EQ(after.exit, 0) << after.err;
}

}  // namespace
