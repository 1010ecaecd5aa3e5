// Soak of mmsctl: apply to eight simulated instruments at once, round after
// round. Each round's time and mmsctl's peak resident memory (from wait4), and
// this process's descriptors and threads, which hold the instruments' side of
// the lines: none of them may grow from the first rounds to the last.
//   bench_mmsctl_soak [rounds (100)]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "figure.h"
#include "instrument_record.h"
#include "mmsctl_rig.h"

extern char** environ;

namespace {

constexpr int kInstruments = 8;
constexpr int kReportEvery = 20;
constexpr double kTimeGrowthTarget = 1.1;  // last rounds' median over the first rounds'
// Each round is a new process, so its peak only moves with how its eight
// threads' stacks and buffers happen to overlap: about 200 kB from round to round.
constexpr double kPeakNoiseKb = 128;
constexpr auto kRoundTimeout = std::chrono::seconds(30);

struct Round {
  int exit = -1;  // 128 + the signal when killed
  double ms = 0;
  long peakKb = -1;
};

// Output and standard error to outPath, which a failed round shows.
Round runRound(std::vector<std::string> args, const std::string& outPath) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Round r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  // Polled, so that a hung mmsctl is killed instead of hanging the soak.
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() - start > kRoundTimeout) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.peakKb = usage.ru_maxrss;  // kilobytes on Linux
  return r;
}

long openDescriptors() {
  std::error_code e;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", e);
       !e && it != std::filesystem::end(it); it.increment(e))
    ++n;
  return n - 1;  // the listing's own
}

long ownThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  return -1;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Sample {
  double ms = 0;
  long peakKb = 0, fds = 0, threads = 0;
};

std::vector<double> field(const std::vector<Sample>& samples, std::size_t from, std::size_t to,
                          double (*get)(const Sample&)) {
  std::vector<double> v;
  for (std::size_t i = from; i < to && i < samples.size(); ++i) v.push_back(get(samples[i]));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
  const std::string exe = bench::mmsctlPath();
  if (exe.empty() || access(exe.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_mmsctl_soak: mmsctl not found (set MMSCTL): %s\n", exe.c_str());
    return 2;
  }
  auto rig = bench::openMmsctlRig("bench_mmsctl_soak", kInstruments);
  if (!rig) return 2;
  std::printf("program   %s, apply to %d instruments at once, %d rounds\n", exe.c_str(), kInstruments,
              rounds);
  std::vector<std::string> args = {exe, "apply"};
  for (const auto& port : rig->ports) args.insert(args.end(), {"--port", port});
  args.insert(args.end(), {rig->profile.string(), "--lang", "en"});
  const std::string outPath = (rig->dir / "output.txt").string();

  std::vector<Sample> samples;
  int failed = 0, starved = 0;  // starved: failed rounds with a reply the simulator cut short
  for (int round = 1; round <= rounds; ++round) {
    for (auto& s : rig->sims) {
      s->setParameters(bench::kDefaults);  // so that every round really writes
      s->clearRecord();
    }
    const Round r = runRound(args, outPath);
    int unchanged = 0;
    for (auto& s : rig->sims)
      if (!bench::settled(*s) || s->parameters() != bench::kChanged) ++unchanged;
    if (r.exit != 0 || unchanged) {
      ++failed;
      std::printf("round %3d FAILED: exit %d, %d of %d instruments not written\n%s", round, r.exit, unchanged,
                  kInstruments, fileText(outPath).c_str());
      std::string cut;
      for (std::size_t i = 0; i < rig->sims.size(); ++i)
        if (const int n = bench::repliesCutShort(rig->sims[i]->events()))
          cut += bench::format(" tty%zu %d", i, n);
      if (!cut.empty()) ++starved;
      std::printf("  replies the simulator cut short (starved for 80 ms mid-reply):%s\n",
                  cut.empty() ? " none" : cut.c_str());
    }
    samples.push_back({r.ms, r.peakKb, openDescriptors(), ownThreads()});
    const Sample& s = samples.back();
    if (round == 1 || round % kReportEvery == 0 || round == rounds)
      std::printf(
          "round %3d   %7.1f ms   mmsctl peak resident %6ld kB   instruments' side: %3ld descriptors, %2ld "
          "threads\n",
          round, s.ms, s.peakKb, s.fds, s.threads);
    std::fflush(stdout);
  }

  // First and last tenth (at least one round each), compared by their medians.
  const std::size_t n = samples.size(), tenth = std::max<std::size_t>(1, n / 10);
  auto ms = [](const Sample& s) { return s.ms; };
  auto peak = [](const Sample& s) { return static_cast<double>(s.peakKb); };
  const std::vector<double> all = field(samples, 0, n, ms);
  const double firstMs = bench::median(field(samples, 0, tenth, ms)),
               lastMs = bench::median(field(samples, n - tenth, n, ms));
  const double firstKb = bench::median(field(samples, 0, tenth, peak)),
               lastKb = bench::median(field(samples, n - tenth, n, peak));
  const long fdGrowth = samples.back().fds - samples.front().fds,
             threadGrowth = samples.back().threads - samples.front().threads;
  const double worstMs = *std::max_element(all.begin(), all.end());
  std::printf("round time            median %.1f ms, worst %.1f ms\n", bench::median(all), worstMs);
  std::printf("first %zu against last %zu rounds (medians)\n", tenth, tenth);
  std::printf("  round time          %.1f -> %.1f ms (x %.3f)\n", firstMs, lastMs, lastMs / firstMs);
  std::printf("  mmsctl peak resident %.0f -> %.0f kB (%+.0f kB)\n", firstKb, lastKb, lastKb - firstKb);
  std::printf("after round 1 to the end: instruments' side %+ld descriptors, %+ld threads\n", fdGrowth,
              threadGrowth);
  std::printf("failed rounds         %d of %d, %d of them with a reply the simulator cut short\n", failed,
              rounds, starved);

  const std::string span = bench::format("first %zu to last %zu rounds", tenth, tenth);
  bench::figure("mmsctl_soak_failed_rounds", bench::format("%d/%d", failed, rounds), "0", failed == 0);
  bench::figure("mmsctl_soak_failed_rounds_sim_starved", std::to_string(starved),
                "- (of the failed: the simulator cut a reply short under load)");
  bench::figure("mmsctl_soak_round_ms", bench::format("%.1f/%.1f", bench::median(all), worstMs),
                "- (median/worst, 8 instruments)");
  bench::figure("mmsctl_soak_round_time_growth", bench::format("x%.3f", lastMs / firstMs),
                bench::format("none (<= x%.1f, %s)", kTimeGrowthTarget, span.c_str()),
                lastMs <= kTimeGrowthTarget * firstMs);
  bench::figure("mmsctl_soak_peak_rss_kb", bench::format("%.0f", lastKb), "- (mmsctl, last rounds' median)");
  bench::figure("mmsctl_soak_peak_rss_growth", bench::format("%+.0fkB", lastKb - firstKb),
                bench::format("none (<= +%.0f kB of noise, %s)", kPeakNoiseKb, span.c_str()),
                lastKb - firstKb <= kPeakNoiseKb);
  bench::figure("mmsctl_soak_sim_fds_growth", bench::format("%+ld", fdGrowth), "0 (after round 1)",
                fdGrowth == 0);
  return 0;
}
