// What the station tests share: a station run in the background while the
// test plays the technician, units of both kinds, and what the instrument's
// record says of the station's probes.
#pragma once

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mmsctl_fixture.h"

namespace mmsctl_tests {

inline const std::vector<std::string> kFreshUnit{"9600", "none", "9600", "none", "9600", "none",
                                                 "9600", "none", "9600", "none", "500",  "100"};
inline const std::string kChanges = "COM4.baud: 9600 -> 19200, COM4.parity: none -> even, timeout: 500 -> 1500";

enum class Unit { JumperOn, OnCue };

// A station run in the background, as a technician starts it and leaves it.
class Background {
 public:
  // errFd: standard error there (a Terminal's), else a pipe.
  explicit Background(std::vector<std::string> args, int errFd = -1)
      : thread_([this, args, errFd] { result_ = run(args, [this](pid_t pid) { pid_ = pid; }, errFd); }) {}
  ~Background() {
    if (thread_.joinable()) thread_.join();
  }
  void signal(int sig = SIGINT) {
    while (pid_ == 0) std::this_thread::sleep_for(10ms);
    kill(pid_, sig);
  }
  const Result& finish() {
    thread_.join();
    return result_;
  }

 private:
  std::atomic<pid_t> pid_{0};
  Result result_;
  std::thread thread_;
};

inline std::size_t countOf(const std::vector<std::string>& commands, const std::string& command) {
  return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

// Commands after the last working-mode command, of this kind.
inline std::size_t sinceLastWorking(const sim::InstrumentSim& s, const std::string& command) {
  const auto commands = s.commands();
  const auto last = std::find(commands.rbegin(), commands.rend(), std::string(kWorking));
  return static_cast<std::size_t>(std::count(commands.rbegin(), last, command));
}

// The nth write went out and the working-mode command followed it.
inline bool unitFinished(const sim::InstrumentSim& s, std::size_t n) {
  const auto commands = s.commands();
  std::size_t writes = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i] == kWrite) ++writes;
    if (writes == n && commands[i] == kWorking) return true;
  }
  return false;
}

// The station has seen the port without a unit in its setup state: a probe
// after the last working-mode command went unanswered, and the next began.
inline void awaitSilentProbe(const sim::InstrumentSim& s) {
  ASSERT_TRUE(s.waitUntil([&] { return sinceLastWorking(s, kSetup) >= 2; }, 20s)) << "the station stopped probing";
}

inline void becomeUnit(sim::InstrumentSim& s, Unit kind, const std::string& firmware) {
  s.setParameters(kFreshUnit);
  s.setVersionText(firmware + "\r\n");
  s.setMode(kind == Unit::OnCue ? sim::Mode::SetupOnCue : sim::Mode::Normal);
  if (kind == Unit::OnCue) s.cueSetup();
}

// Ctrl+C while a station on these ports waits, the first of them in a probe's
// reply wait on this unit (silent): nothing failed, and that probe's setup
// command was still followed by working mode.
inline void expectAWaitEndedByInterrupt(const sim::InstrumentSim& unit, const std::vector<std::string>& ports,
                                        const std::vector<std::string>& more) {
  std::vector<std::string> args{"station"};
  for (const std::string& p : ports) args.insert(args.end(), {"--port", p});
  args.insert(args.end(), more.begin(), more.end());
  Background line(args);
  ASSERT_TRUE(unit.waitUntil([&] { return unit.commands().size() >= 1; }, 10s));
  std::this_thread::sleep_for(300ms);  // into the probe's reply wait
  line.signal();
  const Result& r = line.finish();
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(unit.commands(), (std::vector<std::string>{kSetup, kWorking}));
  EXPECT_FALSE(unit.inSetupState());
  std::string summary = "units done: 0, failed: 0\n";
  for (const std::string& p : ports) summary += p + ": done: 0, failed: 0\n";
  EXPECT_EQ(r.err, summary);
}

}  // namespace mmsctl_tests
