// Size of the program and the time from process start to its main window being
// visible under wine (measured inside wine by the driver), against two floors
// built in the windows preset: a plain window with the same controls and no
// program logic, and a bare empty window. The three run interleaved, so that a
// machine busy with other work slows them alike; the ratios are the figures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_client.h"
#include "figure.h"
#include "rig_env.h"

namespace {

// All three show the program's title.
const char kTitle[] = "多主一从设置软件";

struct Subject {
  const char* name;
  std::string exe;
  std::vector<double> times;
};

// MMS_PLAIN_EXE / MMS_BARE_EXE, else where the windows preset puts them next to the program.
std::string floorExe(const char* variable, const std::string& program, const char* file) {
  if (const char* exe = std::getenv(variable); exe && *exe) return exe;
  return (std::filesystem::path(program).parent_path() / "bench" / file).string();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One launch to visible; the window is closed and the process waited for, so
// that the next launch starts on a quiet rig.
bool timeOnce(const e2e::RigEnv& env, Subject& s, int run) {
  e2e::Driver driver(env);
  if (!driver.started()) {
    std::fprintf(stderr, "bench_startup: %s\n", driver.startError().c_str());
    return false;
  }
  const auto shown = driver.launch(s.exe, kTitle);
  if (!shown) {
    std::fprintf(stderr, "bench_startup: %s, run %d: the window did not appear (%s)\n", s.name, run,
                 driver.lastError().c_str());
    return false;
  }
  s.times.push_back(*shown);
  driver.closeWindow();
  driver.waitExit(std::chrono::seconds(10));
  return true;
}

double printRatio(const char* name, const Subject& over, const Subject& under) {
  std::vector<double> perRound;
  for (std::size_t i = 0; i < over.times.size(); ++i) perRound.push_back(over.times[i] / under.times[i]);
  std::printf("%-18s %.2f (median of each round's ratio %.2f, min %.2f, max %.2f)\n", name,
              median(over.times) / median(under.times), median(perRound),
              *std::min_element(perRound.begin(), perRound.end()),
              *std::max_element(perRound.begin(), perRound.end()));
  return median(over.times) / median(under.times);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const char* exe = std::getenv("MMS_APP_EXE");
  e2e::RigEnv env;
  std::string error;
  if (!exe || !e2e::RigEnv::load(env, error)) {
    std::fprintf(stderr, "bench_startup: %s\n", exe ? error.c_str() : "MMS_APP_EXE is not set");
    return 2;
  }
  Subject subjects[] = {{"program", exe, {}},
                        {"plain window", floorExe("MMS_PLAIN_EXE", exe, "startup-plain.exe"), {}},
                        {"bare window", floorExe("MMS_BARE_EXE", exe, "startup-bare.exe"), {}}};
  for (const Subject& s : subjects) {
    if (!std::filesystem::exists(s.exe)) {
      std::fprintf(stderr, "bench_startup: %s '%s' not found (build the windows preset)\n", s.name, s.exe.c_str());
      return 2;
    }
  }
  std::printf("program            %s\n", exe);
  std::printf("size               %llu bytes\n",
              static_cast<unsigned long long>(std::filesystem::file_size(exe)));

  for (int run = 1; run <= runs; ++run)
    for (Subject& s : subjects)
      if (!timeOnce(env, s, run)) return 2;

  std::printf("start to visible, interleaved, %d runs each:\n", runs);
  for (const Subject& s : subjects) {
    std::printf("  %-16s median %.1f ms, min %.1f ms, max %.1f ms\n", s.name, median(s.times),
                *std::min_element(s.times.begin(), s.times.end()),
                *std::max_element(s.times.begin(), s.times.end()));
  }
  const double overPlain = printRatio("program/plain", subjects[0], subjects[1]);
  const double plainOverBare = printRatio("plain/bare", subjects[1], subjects[2]);
  bench::figure("startup_program_vs_plain_ratio", bench::format("%.2f", overPlain), "<=1.15", overPlain <= 1.15);
  bench::figure("startup_plain_vs_bare_ratio", bench::format("%.2f", plainOverBare), "- (the toolkit's own cost)");
  bench::figure("startup_program_ms", bench::format("%.1f", median(subjects[0].times)), "- (median, start to visible)");
  bench::figure("program_size_bytes", std::to_string(std::filesystem::file_size(exe)), "- (static, stripped)");
  return 0;
}
