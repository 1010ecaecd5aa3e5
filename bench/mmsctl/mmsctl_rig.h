// What the benchmarks of mmsctl stand on: the native program, simulated
// instruments on pseudo-terminals in a private folder, and a profile that
// changes one port and the timeout, so that every apply really writes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "default_profile.h"
#include "instrument_sim.h"

namespace bench {

inline std::string mmsctlPath() {
  if (const char* env = std::getenv("MMSCTL"); env && *env) return env;
#ifdef MMSCTL_PATH
  return MMSCTL_PATH;
#else
  return {};
#endif
}

// The program to measure, or empty after saying on standard error that there is none.
inline std::string mmsctlToRun(const char* name) {
  const std::string exe = mmsctlPath();
  if (exe.empty() || access(exe.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s: mmsctl not found (set MMSCTL): %s\n", name, exe.c_str());
    return {};
  }
  return exe;
}

// The machine's load beside the figures: they are noisy when it is shared.
inline void printLoad(const char* when) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average %-8s %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

inline const std::vector<std::string> kDefaults = {"9600", "none", "9600", "none", "9600", "none",
                                                   "9600", "none", "9600", "none", "500",  "100"};
inline const std::vector<std::string> kChanged = {"9600",  "none", "9600", "none", "9600", "none",
                                                  "19200", "even", "9600", "none", "1500", "100"};

// The instruments' links and the changed profile in a folder of this process's
// own, removed with it.
struct MmsctlRig {
  std::filesystem::path dir;
  std::filesystem::path profile;
  std::vector<std::unique_ptr<sim::InstrumentSim>> sims;
  std::vector<std::string> ports;

  MmsctlRig() = default;
  MmsctlRig(const MmsctlRig&) = delete;
  MmsctlRig& operator=(const MmsctlRig&) = delete;
  ~MmsctlRig() {
    for (auto& s : sims) s->stop();
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

// Null, after saying why on standard error, when an instrument does not start.
inline std::unique_ptr<MmsctlRig> openMmsctlRig(const char* name, int instruments) {
  namespace fs = std::filesystem;
  auto rig = std::make_unique<MmsctlRig>();
  rig->dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  fs::remove_all(rig->dir);
  fs::create_directories(rig->dir);
  rig->profile = rig->dir / "changed.json";
  // The runs' writes are recorded as a user's would be, in a file of the rig's own.
  setenv("MMS_HISTORY", (rig->dir / "history.jsonl").c_str(), 1);
  std::ofstream(rig->profile, std::ios::binary) << support::changedProfile();
  for (int i = 0; i < instruments; ++i) {
    rig->ports.push_back((rig->dir / ("tty" + std::to_string(i))).string());
    rig->sims.push_back(std::make_unique<sim::InstrumentSim>(rig->ports.back()));
    std::string error;
    if (!rig->sims.back()->start(&error)) {
      std::fprintf(stderr, "%s: instrument %d: %s\n", name, i, error.c_str());
      return nullptr;
    }
  }
  return rig;
}

// Waits until the instrument has seen the last close of a finished run.
inline bool settled(const sim::InstrumentSim& s) {
  return s.waitUntil([&] { return !s.isOpen() && s.openCount() == s.closeCount(); }, std::chrono::seconds(2));
}

}  // namespace bench
