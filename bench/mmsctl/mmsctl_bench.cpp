// mmsctl natively against simulated instruments on pseudo-terminals: a show
// against the floor the line fixes, an apply to eight and to thirty-two
// instruments at once against an apply to one, and the start-up of the program.
//   bench_mmsctl [runs] [start-up runs]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "figure.h"
#include "instrument_sim.h"
#include "mmsctl_rig.h"

namespace {

using bench::median;
using Kind = sim::Event::Kind;

constexpr double kByteMs = 10.0 / 9600.0 * 1000.0;  // 8N1: ten bits a byte
constexpr double kReopenMs = 200.0;
constexpr double kGapMs = 80.0;
constexpr int kShowCommands = 4;   // setup, version, query, working mode
constexpr int kApplyCommands = 6;  // setup, version, query, write, query, working mode
constexpr int kInstruments = 8;
constexpr int kMost = 32;                  // a cabinet's worth at once
constexpr double kShowTarget = 1.05;       // wall time over the floor
constexpr double kApplyTarget = 1.3;       // eight at once over one
constexpr double kMostTarget = 1.1;        // thirty-two at once over one
constexpr double kVersionTargetMs = 10.0;  // --version, spawn to exit

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

struct Run {
  int exit = -1;
  std::string out, err;
  std::int64_t startNs = 0, endNs = 0;  // on the instrument's clock
  double wallMs() const { return ms(endNs - startNs); }
};

// Spawn to exit, with standard output and error gathered through pipes.
Run spawn(const std::string& exe, std::vector<std::string> args) {
  args.insert(args.begin(), exe);
  support::ChildOptions options;
  options.timeout = std::chrono::seconds(30);  // a hung mmsctl must not hang the benchmark
  options.nowNs = sim::nowNs;
  const support::ChildOutcome c = support::runChild(std::move(args), options);
  Run r;
  r.exit = c.exit;
  r.out = c.out;
  r.err = c.err;
  r.startNs = c.startNs;
  r.endNs = c.endNs;
  return r;
}

// One session as the instrument recorded it: the floor the line fixes, and
// where the time beyond it went.
struct Session {
  int commands = 0;
  std::size_t commandBytes = 0, replyBytes = 0;
  double answerMs = 0;    // the instrument's own time, counted as the handshake benchmark does
  double floorMs = 0;     // every byte at 9600 baud both ways
  // What the simulated line permits: a pty delivers a command at once, so only
  // each command's last byte to its reply's last byte, as recorded.
  double ptyFloorMs = 0;
  // The rest of the wall time, all of it on mmsctl's side.
  double startMs = 0;        // spawn to the first command's open, less its pause
  double pausesOverMs = 0;   // close to the next command's open, beyond 200 ms
  double openToSendMs = 0;   // open to the command's first byte
  double gapsOverMs = 0;     // reply's last byte to close, beyond 80 ms
  double endMs = 0;          // last close to exit
  std::string timeline;      // per command: open, command, reply's last byte, close; ms from spawn
};

// The first open, closed at once with nothing sent, may not be in the record:
// the simulator can miss an open and close that fall between two of its looks.
// So every figure hangs on the opens that carried a command.
std::optional<Session> sessionOf(const std::vector<sim::Event>& events, const Run& run) {
  Session s;
  std::int64_t lastOpen = 0, lastReceived = 0, lastSent = 0;
  std::vector<std::int64_t> commandOpens, replyCloses;
  bool answering = false, commandSeen = false;
  double replyMs = 0;  // command's last byte to reply's last byte, summed
  for (const auto& e : events) {
    switch (e.kind) {
      case Kind::Opened:
        lastOpen = e.tNs;
        commandSeen = false;
        break;
      case Kind::Received:
        if (!commandSeen) {
          char at[64];
          std::snprintf(at, sizeof at, "%s%.1f %.1f", commandOpens.empty() ? "" : " | ", ms(lastOpen - run.startNs),
                        ms(e.tNs - run.startNs));
          s.timeline += at;
          commandOpens.push_back(lastOpen);
          s.openToSendMs += ms(e.tNs - lastOpen);
          if (replyCloses.size() + 1 == commandOpens.size() && !replyCloses.empty())
            s.pausesOverMs += ms(lastOpen - replyCloses.back()) - kReopenMs;
        }
        commandSeen = true;
        s.commandBytes += e.bytes.size();
        lastReceived = e.tNs;
        answering = true;
        break;
      case Kind::Sent:
        s.replyBytes += e.bytes.size();
        if (answering) {
          ++s.commands;
          // The simulator writes a paced byte as its line time begins and the
          // pty hands it over at once: a reply ends one byte time early.
          s.answerMs += ms(e.tNs - lastReceived) - kByteMs;
        }
        answering = false;
        replyMs += ms(e.tNs - (lastSent ? lastSent : lastReceived));
        lastSent = e.tNs;
        break;
      case Kind::Closed:
        if (lastSent) {
          char at[64];
          std::snprintf(at, sizeof at, " %.1f %.1f", ms(lastSent - run.startNs), ms(e.tNs - run.startNs));
          s.timeline += at;
          s.gapsOverMs += ms(e.tNs - lastSent) - kGapMs;
          replyCloses.push_back(e.tNs);
        }
        lastSent = 0;
        break;
    }
  }
  if (s.commands == 0 || commandOpens.size() != static_cast<std::size_t>(s.commands) ||
      replyCloses.size() != commandOpens.size())
    return std::nullopt;
  const double fixed = s.commands * (kReopenMs + kGapMs);
  s.floorMs = fixed + static_cast<double>(s.commandBytes + s.replyBytes) * kByteMs + std::max(s.answerMs, 0.0);
  s.ptyFloorMs = fixed + replyMs;
  s.startMs = ms(commandOpens.front() - run.startNs) - kReopenMs;
  s.endMs = ms(run.endNs - replyCloses.back());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int startupRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const std::string exe = bench::mmsctlToRun("bench_mmsctl");
  if (exe.empty()) return 2;
  std::printf("program                %s\n", exe.c_str());
  bench::printLoad("at start");

  auto rig = bench::openMmsctlRig("bench_mmsctl", kMost);
  if (!rig) return 2;
  auto& sims = rig->sims;
  const auto& ports = rig->ports;
  sim::InstrumentSim& first = *sims.front();

  std::vector<double> walls, floors, ptyFloors, ratios, ptyRatios;
  std::vector<double> starts, pausesOver, openToSend, gapsOver, ends;
  std::vector<Session> sessions;
  for (int run = 0; run < runs; ++run) {
    first.clearRecord();
    const Run r = spawn(exe, {"show", "--port", ports[0], "--lang", "en", "--quiet"});
    if (r.exit != 0 || !bench::settled(first)) {
      std::fprintf(stderr, "bench_mmsctl: show, run %d: exit %d\n%s", run + 1, r.exit, r.err.c_str());
      return 2;
    }
    const auto s = sessionOf(first.events(), r);
    if (!s || s->commands != kShowCommands) {
      std::fprintf(stderr, "bench_mmsctl: show, run %d: %d commands answered, expected %d\n", run + 1,
                   s ? s->commands : 0, kShowCommands);
      return 2;
    }
    walls.push_back(r.wallMs());
    floors.push_back(s->floorMs);
    ptyFloors.push_back(s->ptyFloorMs);
    ratios.push_back(r.wallMs() / s->floorMs);
    ptyRatios.push_back(r.wallMs() / s->ptyFloorMs);
    starts.push_back(s->startMs);
    pausesOver.push_back(s->pausesOverMs);
    openToSend.push_back(s->openToSendMs);
    gapsOver.push_back(s->gapsOverMs);
    ends.push_back(s->endMs);
    sessions.push_back(*s);
  }
  std::printf("show, spawn to exit    median %.1f ms (floor %.1f ms), ratio median %.3f, worst %.3f over %d runs (target <= %.2f)\n",
              median(walls), median(floors), median(ratios), worst(ratios), runs, kShowTarget);
  bench::figure("mmsctl_show_ratio", bench::format("%.3f", median(ratios)),
                bench::format("<= %.2f x floor (median of %d)", kShowTarget, runs), median(ratios) <= kShowTarget);
  std::printf("  on the pty           floor %.1f ms (commands arrive at once), ratio median %.3f, worst %.3f\n",
              median(ptyFloors), median(ptyRatios), worst(ptyRatios));
  std::printf("  beyond the pty floor start %.1f ms, pauses over 200 ms %.1f ms, open to command %.1f ms,\n"
              "                       gaps over 80 ms %.1f ms, last close to exit %.1f ms (medians, summed per run)\n",
              median(starts), median(pausesOver), median(openToSend), median(gapsOver), median(ends));
  // A median hides the one slow run that the worst ratio shows: say where its time went.
  const auto slowest = static_cast<std::size_t>(std::max_element(walls.begin(), walls.end()) - walls.begin());
  const Session& w = sessions[slowest];
  std::printf("  slowest run          %.1f ms (pty floor %.1f ms): start %.1f, pauses over %.1f, open to command %.1f,\n"
              "                       gaps over %.1f, last close to exit %.1f ms\n",
              walls[slowest], w.ptyFloorMs, w.startMs, w.pausesOverMs, w.openToSendMs, w.gapsOverMs, w.endMs);
  if (walls[slowest] > 1.05 * w.ptyFloorMs)
    std::printf("  its record           %s | exit %.1f\n                       (open, command, reply's last byte, close; ms from spawn)\n",
                w.timeline.c_str(), walls[slowest]);

  std::vector<double> ones, eights, applyRatios, oneFloors, eightFloors, onePtyFloors, eightPtyFloors;
  std::vector<double> mosts, mostRatios;
  for (int run = 0; run < runs; ++run) {
    for (const int count : {1, kInstruments, kMost}) {
      std::vector<std::string> args = {"apply"};
      for (int i = 0; i < count; ++i) {
        sims[i]->setParameters(bench::kDefaults);  // so that every apply really writes
        sims[i]->clearRecord();
        args.push_back("--port");
        args.push_back(ports[i]);
      }
      args.insert(args.end(), {rig->profile.string(), "--lang", "en", "--quiet"});
      const Run r = spawn(exe, args);
      double slowestFloor = 0, slowestPtyFloor = 0;
      for (int i = 0; i < count; ++i) {
        const bool ok = bench::settled(*sims[i]);
        const auto s = sessionOf(sims[i]->events(), r);
        if (r.exit != 0 || !ok || sims[i]->parameters() != bench::kChanged || !s || s->commands != kApplyCommands) {
          std::fprintf(stderr, "bench_mmsctl: apply to %d, run %d, instrument %d: exit %d, %d commands answered\n%s",
                       count, run + 1, i, r.exit, s ? s->commands : 0, r.err.c_str());
          return 2;
        }
        slowestFloor = std::max(slowestFloor, s->floorMs);
        slowestPtyFloor = std::max(slowestPtyFloor, s->ptyFloorMs);
      }
      if (count == kMost) {
        mosts.push_back(r.wallMs());
        continue;
      }
      (count == 1 ? ones : eights).push_back(r.wallMs());
      (count == 1 ? oneFloors : eightFloors).push_back(slowestFloor);
      (count == 1 ? onePtyFloors : eightPtyFloors).push_back(slowestPtyFloor);
    }
    applyRatios.push_back(eights.back() / ones.back());
    mostRatios.push_back(mosts.back() / ones.back());
  }
  std::printf("apply, one instrument  median %.1f ms, worst %.1f ms (floor %.1f ms, on the pty %.1f ms)\n", median(ones),
              worst(ones), median(oneFloors), median(onePtyFloors));
  std::printf("apply, %d at once       median %.1f ms, worst %.1f ms (slowest instrument's floor %.1f ms, on the pty %.1f ms)\n",
              kInstruments, median(eights), worst(eights), median(eightFloors), median(eightPtyFloors));
  std::printf("  %d against one        ratio median %.3f, worst %.3f over %d runs (target <= %.1f)\n", kInstruments,
              median(applyRatios), worst(applyRatios), runs, kApplyTarget);
  bench::figure("mmsctl_apply_8_vs_1_ratio", bench::format("%.3f", median(applyRatios)),
                bench::format("<= %.1f x one (median of %d)", kApplyTarget, runs), median(applyRatios) <= kApplyTarget);
  std::printf("apply, %d at once      median %.1f ms, worst %.1f ms; against one: ratio median %.3f, worst %.3f (target <= %.1f)\n",
              kMost, median(mosts), worst(mosts), median(mostRatios), worst(mostRatios), kMostTarget);
  bench::figure("mmsctl_apply_32_vs_1_ratio", bench::format("%.3f", median(mostRatios)),
                bench::format("<= %.1f x one (median of %d)", kMostTarget, runs), median(mostRatios) <= kMostTarget);

  for (auto& s : sims) s->stop();

  std::vector<double> startups;
  for (int run = 0; run < startupRuns; ++run) {
    const Run r = spawn(exe, {"--version"});
    if (r.exit != 0 || r.out.rfind("mmsctl ", 0) != 0) {
      std::fprintf(stderr, "bench_mmsctl: --version, run %d: exit %d\n", run + 1, r.exit);
      return 2;
    }
    startups.push_back(r.wallMs());
  }
  std::sort(startups.begin(), startups.end());
  std::printf("--version, spawn to exit  median %.2f ms, min %.2f ms, max %.2f ms over %d runs (target <= %.0f ms)\n",
              median(startups), startups.front(), startups.back(), startupRuns, kVersionTargetMs);
  bench::figure("mmsctl_version_ms", bench::format("%.2f", median(startups)),
                bench::format("<= %.0f ms (median of %d)", kVersionTargetMs, startupRuns),
                median(startups) <= kVersionTargetMs);
  bench::printLoad("at end");
  return 0;
}
