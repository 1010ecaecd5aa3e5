// mmsctl station against simulated units of both kinds: one with its setup
// jumper left on (it enters its setup state on every setup command) and one
// that enters it only when its setup terminal is shorted (silent otherwise).
// The station runs in the background while the test plays the technician.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mmsctl_station_fixture.h"

using namespace mmsctl_tests;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using sim::Command;

namespace {

// A unit with its jumper on is taken away just after a probe has found it
// and returned it to working mode (the station has closed the port after
// that reply), not in the middle of that exchange.
template <class TakeAway>
void takeAwayAfterAProbe(sim::InstrumentSim& s, TakeAway takeAway) {
  const auto closedAfterSecondWorking = [&] {
    int workings = 0;
    for (const sim::Event& e : s.events()) {
      if (e.kind == Kind::Received && e.bytes.find(kWorking) != std::string::npos) ++workings;
      if (e.kind == Kind::Closed && workings >= 2) return true;
    }
    return false;
  };
  ASSERT_TRUE(s.waitUntil(closedAfterSecondWorking, 20s));
  takeAway();
}

std::string unitLine(int n, const std::string& port, const std::string& firmware, const std::string& result) {
  return "unit " + std::to_string(n) + "  " + port + "  " + firmware + "  " + result;
}

class MmsctlStation : public MmsctlTest, public ::testing::WithParamInterface<Unit> {
 protected:
  std::vector<std::string> station(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"station", "--port", port(), write("changed.json", changedProfile()).string(),
                                  "--lang", "en"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

}  // namespace

TEST_P(MmsctlStation, TakesUnitAfterUnitAndEachOnlyOnce) {
  const Unit kind = GetParam();
  becomeUnit(*instrument, kind, "MMS-V1.23");
  Background line(station({"--count", "2"}));
  ASSERT_TRUE(instrument->waitUntil([&] { return unitFinished(*instrument, 1); }, 20s));
  // The first unit is taken away (one that left its setup state is silent anyway).
  if (kind == Unit::JumperOn) takeAwayAfterAProbe(*instrument, [&] { instrument->setMode(sim::Mode::Silent); });
  awaitSilentProbe(*instrument);
  becomeUnit(*instrument, kind, "MMS-V2.00");
  const Result& r = line.finish();
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, unitLine(1, port(), "MMS-V1.23", "written and read back  " + kChanges) + "\n" +
                       unitLine(2, port(), "MMS-V2.00", "written and read back  " + kChanges) + "\n");
  EXPECT_EQ(countOf(instrument->commands(), kWrite), 2u);
  EXPECT_FALSE(instrument->inSetupState());
  EXPECT_NE(r.err.find("units done: 2, failed: 0"), std::string::npos) << r.err;
  expectReopenPauses(*instrument);
  // Each unit's write in the history, with the firmware of that unit.
  std::istringstream records(readFile(history));
  std::vector<Json> written;
  for (std::string text; std::getline(records, text);) written.push_back(Json::parse(text));
  ASSERT_EQ(written.size(), 2u) << readFile(history);
  EXPECT_EQ(written[0]["firmware"], "MMS-V1.23");
  EXPECT_EQ(written[1]["firmware"], "MMS-V2.00");
  for (const Json& w : written) {
    EXPECT_EQ(w["result"], "written");
    EXPECT_EQ(w["port"], port());
    EXPECT_EQ(w["profile"]["file"], (dir / "changed.json").string());
  }
}

// Left connected, a unit is never written again: a silent one is gone for the
// station, one with its jumper on answers every probe in its setup state and
// is returned to working mode each time.
TEST_P(MmsctlStation, AUnitLeftConnectedIsNotWrittenAgain) {
  const Unit kind = GetParam();
  becomeUnit(*instrument, kind, "MMS-V1.23");
  Background line(station());
  ASSERT_TRUE(instrument->waitUntil([&] { return unitFinished(*instrument, 1); }, 20s));
  ASSERT_TRUE(instrument->waitUntil([&] { return countOf(instrument->commands(), kSetup) >= 4; }, 30s));
  line.signal();
  const Result& r = line.finish();
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, unitLine(1, port(), "MMS-V1.23", "written and read back  " + kChanges) + "\n");
  const auto commands = instrument->commands();
  EXPECT_EQ(countOf(commands, kWrite), 1u);
  EXPECT_EQ(countOf(commands, kVersion), 1u) << "a second unit was begun";
  EXPECT_FALSE(instrument->inSetupState());
  if (kind == Unit::JumperOn) {
    // Every probe it answered was followed by working mode.
    for (std::size_t i = 0; i + 1 < commands.size(); ++i)
      if (commands[i] == kSetup && i > 0) {
        EXPECT_EQ(commands[i + 1], kWorking) << "command " << i;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MmsctlStation, ::testing::Values(Unit::JumperOn, Unit::OnCue),
                         [](const auto& kind) { return std::string(kind.param == Unit::OnCue ? "OnCue" : "JumperOn"); });

TEST_F(MmsctlTest, StationWaitsForAnAdapterUnpluggedBetweenUnits) {
  becomeUnit(*instrument, Unit::JumperOn, "MMS-V1.23");
  const std::string profile = write("changed.json", changedProfile()).string();
  Terminal terminal;  // where the station shows what it waits for
  ASSERT_TRUE(terminal.ok());
  Background line({"station", "--port", port(), profile, "--count", "2", "--lang", "en"}, terminal.fd());
  ASSERT_TRUE(instrument->waitUntil([&] { return unitFinished(*instrument, 1); }, 20s));
  takeAwayAfterAProbe(*instrument, [&] { instrument->vanish(); });
  EXPECT_TRUE(terminal.waitFor("waiting for the port to be connected", 20s)) << "the station never missed the port";
  instrument->setMode(sim::Mode::SetupOnCue);  // the next unit, not yet in its setup state
  instrument->comeBack();
  awaitSilentProbe(*instrument);
  becomeUnit(*instrument, Unit::OnCue, "MMS-V2.00");
  const Result& r = line.finish();
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, unitLine(1, port(), "MMS-V1.23", "written and read back  " + kChanges) + "\n" +
                       unitLine(2, port(), "MMS-V2.00", "written and read back  " + kChanges) + "\n");
  EXPECT_EQ(instrument->vanishings(), 1);
}

// Taken away in the middle of a probe, between its setup reply and the
// working-mode command: the unit is gone, which is no failure.
TEST_F(MmsctlTest, StationTakesAUnitUnpluggedInsideAProbeForGone) {
  becomeUnit(*instrument, Unit::JumperOn, "MMS-V1.23");
  const std::string profile = write("changed.json", changedProfile()).string();
  Terminal terminal;  // where the station shows what it waits for
  ASSERT_TRUE(terminal.ok());
  Background line({"station", "--port", port(), profile, "--count", "2", "--lang", "en"}, terminal.fd());
  ASSERT_TRUE(instrument->waitUntil([&] { return unitFinished(*instrument, 1); }, 20s));
  instrument->vanishAt({sim::Command::Setup, 1}, sim::kAtClose, sim::kNever);
  ASSERT_TRUE(instrument->waitUntil([&] { return instrument->vanishings() == 1; }, 20s));
  EXPECT_TRUE(terminal.waitFor("waiting for the port to be connected", 20s)) << "the station never missed the port";
  instrument->setMode(sim::Mode::SetupOnCue);
  instrument->comeBack();
  awaitSilentProbe(*instrument);
  becomeUnit(*instrument, Unit::OnCue, "MMS-V2.00");
  const Result& r = line.finish();
  const std::string& shown = terminal.finish();
  EXPECT_EQ(r.exit, 0) << shown;
  EXPECT_EQ(shown.find("working-mode command"), std::string::npos) << shown;
  EXPECT_EQ(r.out, unitLine(1, port(), "MMS-V1.23", "written and read back  " + kChanges) + "\n" +
                       unitLine(2, port(), "MMS-V2.00", "written and read back  " + kChanges) + "\n");
}

// A unit that fails is reported, returned to working mode, and the line goes
// on; the exit status is the worst unit's.
TEST_F(MmsctlTest, StationReportsAFailedUnitAndGoesOn) {
  becomeUnit(*instrument, Unit::OnCue, "MMS-V1.23");
  instrument->replaceReplyAt({Command::Version, 1}, "");  // silent after its setup answer
  const std::string profile = write("changed.json", changedProfile()).string();
  Background line({"station", "--port", port(), profile, "--count", "2", "--json", "--lang", "en"});
  ASSERT_TRUE(instrument->waitUntil([&] { return countOf(instrument->commands(), kWorking) >= 1; }, 20s));
  awaitSilentProbe(*instrument);
  instrument->setVersionText("MMS-V2.00\r\n");
  instrument->setMode(sim::Mode::KeepsItsSet);  // acknowledges the write, keeps its set
  const Result& r = line.finish();
  EXPECT_EQ(r.exit, 4) << r.err;
  std::vector<Json> units;
  std::istringstream lines(r.out);
  for (std::string text; std::getline(lines, text);) units.push_back(Json::parse(text));
  ASSERT_EQ(units.size(), 2u) << r.out;
  EXPECT_EQ(units[0]["unit"], 1);
  EXPECT_EQ(units[0]["port"], port());
  EXPECT_EQ(units[0]["status"], "failed");
  EXPECT_EQ(units[0]["exit"], 1);
  EXPECT_TRUE(units[0]["firmware"].is_null());
  EXPECT_NE(units[0]["reason"].get<std::string>().find("does not answer (version)"), std::string::npos) << units[0];
  EXPECT_EQ(units[1]["unit"], 2);
  EXPECT_EQ(units[1]["status"], "differs");
  EXPECT_EQ(units[1]["exit"], 4);
  EXPECT_EQ(units[1]["firmware"], "MMS-V2.00");
  EXPECT_EQ(units[1]["changes"].size(), 3u);
  EXPECT_NE(r.err.find(port() + ": the instrument does not answer (version)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("units done: 0, failed: 2"), std::string::npos) << r.err;
  // Only the second unit got a write: it alone is in the history.
  std::istringstream records(readFile(history));
  std::string record, more;
  ASSERT_TRUE(std::getline(records, record)) << "no write recorded";
  EXPECT_FALSE(std::getline(records, more)) << readFile(history);
  EXPECT_EQ(Json::parse(record)["result"], "differs");
  EXPECT_FALSE(instrument->inSetupState());
}

// The station holds its port until it ends: advice to read the unit there is
// for after the station, not for now, when it would find the port in use.
TEST_F(MmsctlTest, StationAdviceToReadAUnitIsForAfterTheStation) {
  instrument->replaceReplyAt({Command::Working, 1}, "");
  const Result r = run({"station", "--port", port(), write("changed.json", changedProfile()).string(), "--count", "1",
                        "--lang", "en"});
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_NE(r.err.find(port() + ": the working-mode command got no answer; the instrument may still be in its setup "
                                "state (once the station has ended, mmsctl show --port " + port() +
                       " returns it to working mode)"),
            std::string::npos)
      << r.err;
}

TEST_F(MmsctlTest, StationServesTwoPortsAtOnce) {
  sim::InstrumentSim& other = *addInstrument("ttyB");
  becomeUnit(*instrument, Unit::OnCue, "MMS-V1.23");
  becomeUnit(other, Unit::JumperOn, "MMS-V1.23");
  const std::string profile = write("changed.json", changedProfile()).string();
  const Result r = run({"station", "--port", port(), "--port", port("ttyB"), profile, "--count", "2", "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  // Numbered as they finish, whichever port that is.
  const std::string a = unitLine(0, port(), "MMS-V1.23", "written and read back  " + kChanges).substr(6);
  const std::string b = unitLine(0, port("ttyB"), "MMS-V1.23", "written and read back  " + kChanges).substr(6);
  EXPECT_TRUE(r.out == "unit 1" + a + "\nunit 2" + b + "\n" || r.out == "unit 1" + b + "\nunit 2" + a + "\n") << r.out;
  for (sim::InstrumentSim* s : {instrument, &other}) {
    EXPECT_EQ(countOf(s->commands(), kWrite), 1u);
    EXPECT_FALSE(s->inSetupState());
  }
  EXPECT_NE(r.err.find(port() + ": done: 1, failed: 0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(port("ttyB") + ": done: 1, failed: 0"), std::string::npos) << r.err;
}

// --count 1 ends after that unit, with no further probe; the probe's setup
// state is not asked for a second time.
TEST_F(MmsctlTest, StationWithACountEndsWhenItsUnitsAreDone) {
  const Result r = run({"station", "--port", port(), write("changed.json", changedProfile()).string(), "--count", "1",
                        "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, unitLine(1, port(), "MMS-V1.23", "written and read back  " + kChanges) + "\n");
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWrite, kQuery, kWorking}));
}

// Ending a wait is no failure, wherever the wait is: in a probe's reply wait
// (its setup command is still followed by working mode), or on a port not
// there at all.
TEST_F(MmsctlTest, StationInterruptedWhileWaitingEndsWithNothingFailed) {
  instrument->setMode(sim::Mode::SetupOnCue);
  const std::string profile = write("changed.json", changedProfile()).string();
  expectAWaitEndedByInterrupt(*instrument, {port(), port("not-plugged-in")}, {profile, "--lang", "en"});
}

TEST_F(MmsctlTest, StationInterruptedDuringAUnitReturnsItToWorkingMode) {
  becomeUnit(*instrument, Unit::OnCue, "MMS-V1.23");
  instrument->replaceReplyAt({Command::Query, 1}, "");  // held back: the signal falls into its wait
  Background line(
      {"station", "--port", port(), write("changed.json", changedProfile()).string(), "--lang", "en"});
  ASSERT_TRUE(instrument->waitUntil([&] { return countOf(instrument->commands(), kQuery) >= 1; }, 20s));
  std::this_thread::sleep_for(300ms);
  line.signal(SIGTERM);
  const Result& r = line.finish();
  EXPECT_EQ(r.exit, 130) << r.err;
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking}));
  EXPECT_EQ(r.out, unitLine(1, port(), "MMS-V1.23", "interrupted") + "\n");
  EXPECT_NE(r.err.find(port() + ": interrupted; the instrument is back in working mode"), std::string::npos) << r.err;
  EXPECT_FALSE(instrument->inSetupState());
}

// The interrupt comes while the unit's working-mode command is answered:
// the unit is done, read back and back in working mode, and says so.
TEST_F(MmsctlTest, StationInterruptedInAUnitsLastStepReportsItDone) {
  instrument->setReplyDelay(500ms);
  Background line({"station", "--port", port(), write("changed.json", changedProfile()).string(), "--lang", "en"});
  ASSERT_TRUE(instrument->waitUntil([&] { return countOf(instrument->commands(), kWorking) >= 1; }, 20s));
  std::this_thread::sleep_for(100ms);
  line.signal();
  const Result& r = line.finish();
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWrite, kQuery, kWorking}));
  EXPECT_EQ(r.out, unitLine(1, port(), "MMS-V1.23", "written and read back  " + kChanges) + "\n");
  EXPECT_NE(r.err.find("units done: 1, failed: 0"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
  const auto records = linesOf(history);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"result\":\"written\""), std::string::npos) << records[0];
}

// --count 1 with a unit in its setup state on each port: the one found first
// is configured; the other, found while it was, goes back to working mode
// unconfigured, and a line says so.
TEST_F(MmsctlTest, StationWithACountReportsAUnitItDidNotTake) {
  sim::InstrumentSim& late = *addInstrument("ttyB");
  late.setReplyDelay(1000ms);  // its setup answer comes once the first unit has started
  const std::string profile = write("changed.json", changedProfile()).string();
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    instrument->clearRecord();
    late.clearRecord();
    std::vector<std::string> args{"station", "--port", port(), "--port", port("ttyB"), profile, "--count", "1",
                                  "--lang", "en"};
    if (json) args.push_back("--json");
    const Result r = run(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(late.commands(), (std::vector<std::string>{kSetup, kWorking}));
    EXPECT_FALSE(late.inSetupState());
    EXPECT_EQ(countOf(instrument->commands(), kWrite), 1u);
    const std::string notTaken =
        json ? R"({"unit":null,"port":")" + port("ttyB") +
                   R"(","status":"not-taken","exit":0,"reason":null,"firmware":null,"changes":[]})"
             : port("ttyB") + "  not taken: the count of 1 was reached; back in working mode, not configured";
    EXPECT_NE(r.out.find(notTaken + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    instrument->setParameters(kFreshUnit);
  }
}

// What is wrong before the line starts ends it at once, with nothing sent.
TEST_F(MmsctlTest, StationRefusesABadProfileAndAPortInUseBeforeSendingAnything) {
  const Result bad = run({"station", "--port", port(), write("bad.json", "{}").string(), "--lang", "en"});
  EXPECT_EQ(bad.exit, 2) << bad.err;
  EXPECT_EQ(instrument->openCount(), 0);

  instrument->setReplyDelay(100ms);
  const std::string profile = write("changed.json", changedProfile()).string();
  Background first({"apply", "--port", port(), profile});
  ASSERT_TRUE(instrument->waitUntil([&] { return instrument->commands().size() >= 2; }, 10s));
  sim::InstrumentSim& other = *addInstrument("ttyB");
  const Result busy = run({"station", "--port", port("ttyB"), "--port", port(), profile, "--lang", "en"});
  EXPECT_EQ(busy.exit, 3) << busy.err;
  EXPECT_LT(busy.ms, 2000) << "did not refuse at once";
  EXPECT_NE(busy.err.find(port() + ": the port is in use by another mmsctl"), std::string::npos) << busy.err;
  EXPECT_EQ(other.commands().size(), 0u) << "sent on the other port";
  EXPECT_EQ(first.finish().exit, 0);
}
