// mmsctl when the instrument misbehaves: it vanishes at a step and comes back,
// its replies are garbage, cut short or full of zero bytes, or its line streams
// without a pause. Whatever happens, mmsctl ends in time with an exit status and
// messages of its own, the line carries whole commands only, and working mode is
// the last command whenever it is owed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/messages.h"
#include "mmsctl_fixture.h"
#include "whole_commands.h"

using namespace mmsctl_tests;
using namespace std::chrono_literals;
using sim::Command;

namespace {

// The failures mmsctl reports for a port, in its own words.
constexpr cli::Msg kFailures[] = {cli::Msg::portOpenFailed, cli::Msg::portMissing, cli::Msg::portBusy, cli::Msg::portLost,         cli::Msg::noAnswer,
                                  cli::Msg::notInSetup,        cli::Msg::noParameters,     cli::Msg::tooFewFields,
                                  cli::Msg::invalidField,      cli::Msg::mismatch,         cli::Msg::interrupted,
                                  cli::Msg::interruptedOnly,   cli::Msg::interruptedUnsent, cli::Msg::writeUnacknowledged,
                                  cli::Msg::workingUnanswered, cli::Msg::workingNotSent};

// A message text as a pattern: the port as given, every other part any text.
std::regex patternOf(std::string_view text, const std::string& port) {
  std::string re;
  const auto literal = [&](std::string_view s) {
    for (char c : s) {
      if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) re += '\\';
      re += c;
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t open = text.find('{', i), close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      literal(text.substr(i));
      break;
    }
    literal(text.substr(i, open - i));
    if (text.substr(open, close - open + 1) == "{port}") {
      literal(port);
    } else {
      re += ".+";
    }
    i = close + 1;
  }
  return std::regex(re);
}

// Which of mmsctl's failure messages standard error holds, a line each; none
// when a line is not one of them.
std::optional<std::vector<cli::Msg>> failureMessages(const std::string& err, const std::string& port) {
  if (err.empty() || err.back() != '\n') return std::nullopt;
  std::vector<cli::Msg> said;
  for (std::size_t from = 0; from < err.size();) {
    const std::size_t end = err.find('\n', from);
    const std::string line = err.substr(from, end - from);
    from = end + 1;
    const auto* m = std::find_if(std::begin(kFailures), std::end(kFailures), [&](cli::Msg f) {
      // Each on a line of its own after the port's name.
      return std::regex_match(line, patternOf("{port}: " + std::string(cli::text(f, cli::Lang::English)), port));
    });
    if (m == std::end(kFailures)) return std::nullopt;
    said.push_back(*m);
  }
  return said;
}

enum class Run { Show, Apply };

struct Case {
  const char* name;
  Run command;
  std::function<void(sim::InstrumentSim&)> arm;  // before the run
  int exit;
  std::optional<cli::Msg> message;               // none: standard error stays empty
  std::vector<std::string> commands;             // received, each whole
  double maxMs;                                  // generous: no hang, no wait beyond its bound
  std::function<void(sim::InstrumentSim&)> during = {};  // while mmsctl runs
  std::optional<cli::Msg> workingNote = {};      // the line after the message, when working mode failed
};

class MmsctlFaults : public MmsctlTest {
 protected:
  // Each case on an instrument of its own.
  void runCases(const std::vector<Case>& cases) {
    const std::string profile = write("changed.json", changedProfile()).string();
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string name = "tty" + std::to_string(++n);
      sim::InstrumentSim& s = *addInstrument(name);
      c.arm(s);
      std::vector<std::string> args{c.command == Run::Show ? "show" : "apply", "--port", port(name)};
      if (c.command == Run::Apply) args.push_back(profile);
      args.insert(args.end(), {"--lang", "en"});
      const Result r = run(args, [&](pid_t) {
        if (c.during) c.during(s);
      });
      EXPECT_EQ(r.exit, c.exit) << r.err;
      if (c.message) {
        std::vector<cli::Msg> said{*c.message};
        if (c.workingNote) said.push_back(*c.workingNote);
        EXPECT_EQ(failureMessages(r.err, port(name)), said) << "not mmsctl's messages for this failure: " << r.err;
      } else {
        EXPECT_EQ(r.err, "");
      }
      EXPECT_LT(r.ms, c.maxMs);
      EXPECT_EQ(s.commands(), c.commands);
      support::expectWholeCommands(s);
      // Working mode goes last whenever the setup state was confirmed: by then
      // the instrument is out of it again, unless that command never reached it.
      if (!c.commands.empty() && c.commands.back() == kWorking && s.vanishings() == 0) {
        EXPECT_FALSE(s.inSetupState()) << "left in the setup state";
      }

      if (!s.present()) {
        // Plugged in again by hand: a session then leaves it in working mode, as ever.
        s.comeBack();
        s.clearRecord();
        const Result again = run({"show", "--port", port(name)});
        EXPECT_EQ(again.exit, 0) << "not usable afterwards: " << again.err;
        EXPECT_FALSE(s.inSetupState());
      }
    }
  }
};

// Unplugged before the reply (the command is lost), in the middle of it, or
// between two steps; plugged in again 100 ms later, before the next reopen, or
// not at all.
TEST_F(MmsctlFaults, TheInstrumentVanishingAtEachStepEndsInExitThreeAndWorkingModeWhenItIsBack) {
  const auto at = [](Command command, int nth, std::size_t afterBytes, std::chrono::milliseconds back) {
    return [=](sim::InstrumentSim& s) { s.vanishAt({command, nth}, afterBytes, back); };
  };
  using cli::Msg;
  runCases({
      // The setup command went out: whether the instrument took it, only working mode makes sure.
      {"setup lost", Run::Show, at(Command::Setup, 1, 0, 100ms), 3, Msg::portLost, {kSetup, kWorking}, 2500},
      {"version lost", Run::Show, at(Command::Version, 1, 0, 100ms), 3, Msg::portLost, {kSetup, kVersion, kWorking}, 1800},
      {"query cut by the unplug", Run::Show, at(Command::Query, 1, 20, 100ms), 3, Msg::portLost,
       {kSetup, kVersion, kQuery, kWorking}, 2500},
      {"gone for good at the query", Run::Show, at(Command::Query, 1, 0, sim::kNever), 3, Msg::portLost,
       {kSetup, kVersion, kQuery}, 2500, {}, Msg::workingNotSent},
      {"a blip between setup and version", Run::Show, at(Command::Setup, 1, sim::kAtClose, 30ms), 0, std::nullopt,
       {kSetup, kVersion, kQuery, kWorking}, 4000},
      {"write lost", Run::Apply, at(Command::Write, 1, 0, 100ms), 3, Msg::portLost,
       {kSetup, kVersion, kQuery, kWrite, kWorking}, 2500},
      {"read-back lost", Run::Apply, at(Command::Query, 2, 0, 100ms), 3, Msg::portLost,
       {kSetup, kVersion, kQuery, kWrite, kQuery, kWorking}, 3000},
      {"a blip between write and read-back", Run::Apply, at(Command::Write, 1, sim::kAtClose, 30ms), 0, std::nullopt,
       {kSetup, kVersion, kQuery, kWrite, kQuery, kWorking}, 5000},
      {"working mode lost", Run::Show, at(Command::Working, 1, 0, 100ms), 3, Msg::workingNotSent,
       {kSetup, kVersion, kQuery, kWorking}, 2500},
  });
}

TEST_F(MmsctlFaults, GarbageZeroBytesAndCutRepliesAtEachStepGiveTheStepsOutcome) {
  const auto replace = [](Command command, int nth, std::string bytes) {
    return [=](sim::InstrumentSim& s) { s.replaceReplyAt({command, nth}, bytes); };
  };
  const auto cut = [](Command command, int nth, std::size_t keep) {
    return [=](sim::InstrumentSim& s) { s.cutReplyAt({command, nth}, keep); };
  };
  const auto zerosInside = [](sim::InstrumentSim& s) { s.setZeroBytesInReplies(true); };
  const std::string zeros(8, '\0');
  using cli::Msg;
  const std::vector<std::string> show{kSetup, kVersion, kQuery, kWorking};
  const std::vector<std::string> apply{kSetup, kVersion, kQuery, kWrite, kQuery, kWorking};
  runCases({
      // Not confirmed: no working mode follows.
      {"garbage for setup", Run::Show, replace(Command::Setup, 1, sim::kGarbage), 1, Msg::notInSetup, {kSetup}, 1800},
      {"setup cut short", Run::Show, cut(Command::Setup, 1, 5), 1, Msg::notInSetup, {kSetup}, 1800},
      {"zero bytes for setup", Run::Show, replace(Command::Setup, 1, zeros), 1, Msg::notInSetup, {kSetup}, 1800},
      // Any answer is the version.
      {"garbage for the version", Run::Show, replace(Command::Version, 1, sim::kGarbage), 0, std::nullopt, show, 4000},
      {"garbage for the query", Run::Show, replace(Command::Query, 1, sim::kGarbage), 1, Msg::noParameters, show, 4000},
      {"zero bytes for the query", Run::Show, replace(Command::Query, 1, zeros), 1, Msg::noParameters, show, 4000},
      {"query cut short", Run::Show, cut(Command::Query, 1, 26), 1, Msg::tooFewFields, show, 4000},
      // Any answer acknowledges a write.
      {"garbage for the write", Run::Apply, replace(Command::Write, 1, sim::kGarbage), 0, std::nullopt, apply, 5000},
      {"read-back cut short", Run::Apply, cut(Command::Query, 2, 40), 1, Msg::tooFewFields, apply, 5000},
      {"zero bytes for working mode", Run::Show, replace(Command::Working, 1, zeros), 0, std::nullopt, show, 4000},
      {"zero bytes inside every reply", Run::Apply, zerosInside, 0, std::nullopt, apply, 5000},
  });
}

// A line that never falls quiet closes no reply: each wait ends after its 2 s.
TEST_F(MmsctlFaults, AStreamWithoutAGapEndsTheWaitInTimeAndWorkingModeStillFollows) {
  using cli::Msg;
  const std::string pattern = "0123456789ABCDEF";
  runCases({
      // A line that streams is no silence: the instrument may have taken the setup command.
      {"from the start", Run::Show, [&](sim::InstrumentSim& s) { s.streamFor(10s, pattern); }, 1, Msg::noAnswer,
       {kSetup, kWorking}, 6500, {}, Msg::workingUnanswered},
      // Replies held back until the stream has begun, so that it swallows the version's.
      {"from the version on", Run::Apply, [](sim::InstrumentSim& s) { s.setReplyDelay(300ms); }, 1, Msg::noAnswer,
       {kSetup, kVersion, kWorking}, 8000,
       [&](sim::InstrumentSim& s) {
         awaitCommands(s, 2, 5s);
         s.streamFor(10s, pattern);
       },
       Msg::workingUnanswered},
  });
}

}  // namespace
