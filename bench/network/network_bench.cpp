// mmsctl with its instruments behind a real device server: ser2net on
// loopback in front of simulated instruments. A show through rfc2217:// and
// through socket:// against the same instrument on its local pseudo-terminal,
// and an apply to thirty-two instruments behind one server against an apply
// to one of them.
//   bench_network [runs (9)]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "figure.h"
#include "instrument_sim.h"
#include "mmsctl/mmsctl_rig.h"
#include "ser2net_server.h"

namespace {

using bench::median;
using Kind = sim::Event::Kind;

constexpr int kInstruments = 32;     // a cabinet's worth behind one server
constexpr double kShowTarget = 1.05;  // through the server over the local port
constexpr double kApplyTarget = 1.1;  // thirty-two at once over one
constexpr int kShowCommands = 4;      // setup, version, query, working mode
constexpr int kApplyCommands = 6;     // setup, version, query, write, query, working mode

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

support::ChildOutcome spawn(const std::string& exe, std::vector<std::string> args) {
  args.insert(args.begin(), exe);
  support::ChildOptions options;
  options.timeout = std::chrono::seconds(60);  // a hung mmsctl must not hang the benchmark
  options.nowNs = sim::nowNs;
  return support::runChild(std::move(args), options);
}

// Where a session's time went, as the instrument saw it: spawn to its first
// command, its first command to its last reply, that reply to exit.
struct Phases {
  double toFirstMs = 0, commandsMs = 0, afterMs = 0;
};

Phases phasesOf(const sim::InstrumentSim& s, const support::ChildOutcome& c) {
  std::int64_t first = 0, lastSent = 0;
  for (const sim::Event& e : s.events()) {
    if (e.kind == Kind::Received && first == 0) first = e.tNs;
    if (e.kind == Kind::Sent) lastSent = e.tNs;
  }
  if (first == 0 || lastSent == 0) return {};
  return {ms(first - c.startNs), ms(lastSent - first), ms(c.endNs - lastSent)};
}

struct Way {
  const char* name;
  std::string port;
  std::vector<double> walls;
  std::vector<Phases> phases;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string exe = bench::mmsctlToRun("bench_network");
  if (exe.empty()) return 2;
  std::printf("program                %s\n", exe.c_str());
  bench::printLoad("at start");

  auto rig = bench::openMmsctlRig("bench_network", kInstruments);
  if (!rig) return 2;
  auto& sims = rig->sims;
  support::Ser2net server(rig->ports, rig->dir);
  if (const std::string failed = server.start(); !failed.empty()) {
    std::fprintf(stderr, "bench_network: %s\n", failed.c_str());
    return 2;
  }
  sim::InstrumentSim& first = *sims.front();

  // The three ways taken in turn within each run, so that a slow spell of the
  // machine falls on all of them alike.
  std::vector<Way> ways{{"local pseudo-terminal", rig->ports[0], {}, {}},
                        {"rfc2217://", server.rfc2217(0), {}, {}},
                        {"socket://", server.socket(0), {}, {}}};
  for (int run = 0; run < runs; ++run) {
    for (Way& way : ways) {
      first.clearRecord();
      const auto c = spawn(exe, {"show", "--port", way.port, "--lang", "en", "--quiet"});
      const bool settled = bench::settled(first);
      const auto commands = first.commands();
      if (c.exit != 0 || !settled || commands.size() != kShowCommands) {
        std::fprintf(stderr, "bench_network: show through %s, run %d: exit %d, %zu commands\n%s\nser2net: %s\n",
                     way.name, run + 1, c.exit, commands.size(), c.err.c_str(), server.logText().c_str());
        return 2;
      }
      way.walls.push_back(c.ms());
      way.phases.push_back(phasesOf(first, c));
    }
  }
  const double local = median(ways[0].walls);
  for (const Way& way : ways) {
    std::vector<double> to, in, after;
    for (const Phases& p : way.phases) {
      to.push_back(p.toFirstMs);
      in.push_back(p.commandsMs);
      after.push_back(p.afterMs);
    }
    std::printf("show through %-22s median %.1f ms, worst %.1f ms over %d runs: spawn to first command %.1f,"
                " commands %.1f, last reply to exit %.1f ms (medians)\n",
                way.name, median(way.walls), worst(way.walls), runs, median(to), median(in), median(after));
  }
  for (std::size_t i = 1; i < ways.size(); ++i) {
    const double ratio = median(ways[i].walls) / local;
    const char* name = i == 1 ? "network_show_rfc2217_vs_local_ratio" : "network_show_socket_vs_local_ratio";
    std::printf("  %s against the local port: ratio %.3f (target <= %.2f)\n", ways[i].name, ratio, kShowTarget);
    bench::figure(name, bench::format("%.3f", ratio), bench::format("<= %.2f x local (medians of %d)", kShowTarget, runs),
                  ratio <= kShowTarget);
  }

  std::vector<double> ones, alls, ratios;
  for (int run = 0; run < runs; ++run) {
    for (const int count : {1, kInstruments}) {
      std::vector<std::string> args = {"apply"};
      for (int i = 0; i < count; ++i) {
        sims[i]->setParameters(bench::kDefaults);  // so that every apply really writes
        sims[i]->clearRecord();
        args.insert(args.end(), {"--port", server.rfc2217(i)});
      }
      args.insert(args.end(), {rig->profile.string(), "--lang", "en", "--quiet"});
      const auto c = spawn(exe, args);
      for (int i = 0; i < count; ++i) {
        const bool settled = bench::settled(*sims[i]);
        const std::size_t commands = sims[i]->commands().size();
        if (c.exit != 0 || !settled || sims[i]->parameters() != bench::kChanged || commands != kApplyCommands) {
          std::fprintf(stderr, "bench_network: apply to %d, run %d, instrument %d: exit %d, %zu commands\n%s",
                       count, run + 1, i, c.exit, commands, c.err.c_str());
          return 2;
        }
      }
      (count == 1 ? ones : alls).push_back(c.ms());
    }
    ratios.push_back(alls.back() / ones.back());
  }
  std::printf("apply through rfc2217://, one instrument  median %.1f ms, worst %.1f ms\n", median(ones), worst(ones));
  std::printf("apply through rfc2217://, %d at once      median %.1f ms, worst %.1f ms; against one: ratio median %.3f,"
              " worst %.3f over %d runs (target <= %.1f)\n",
              kInstruments, median(alls), worst(alls), median(ratios), worst(ratios), runs, kApplyTarget);
  bench::figure("network_apply_32_vs_1_ratio", bench::format("%.3f", median(ratios)),
                bench::format("<= %.1f x one (median of %d)", kApplyTarget, runs), median(ratios) <= kApplyTarget);
  bench::printLoad("at end");
  return 0;
}
