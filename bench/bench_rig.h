// What a benchmark of the running program stands on: the rig's environment,
// the simulated instrument behind its port, and the program launched through
// the driver, with the Linux process that runs it under wine.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "driver_client.h"
#include "instrument_sim.h"
#include "rig_env.h"

namespace bench {

// Found by the program's path as wine shows it in the command line (Z: + the
// Unix path); the newest if several. -1 when none.
inline long programPid(const std::string& unixPath) {
  std::string wine = "Z:" + unixPath;
  for (char& c : wine)
    if (c == '/') c = '\\';
  long found = -1;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (args.rfind(wine, 0) == 0 && pid > found) found = pid;
  }
  closedir(proc);
  return found;
}

struct Rig {
  std::string exe;
  e2e::RigEnv env;
  std::unique_ptr<sim::InstrumentSim> instrument;
  std::unique_ptr<e2e::Driver> driver;
  long pid = -1;
};

// Null, after saying why on standard error, when something does not come up.
inline std::unique_ptr<Rig> openRig(const char* name) {
  auto rig = std::make_unique<Rig>();
  const char* exe = std::getenv("MMS_APP_EXE");
  std::string error;
  if (!exe || !e2e::RigEnv::load(rig->env, error)) {
    std::fprintf(stderr, "%s: %s\n", name, exe ? error.c_str() : "MMS_APP_EXE is not set");
    return nullptr;
  }
  rig->exe = exe;
  rig->instrument = std::make_unique<sim::InstrumentSim>(rig->env.get("TTY_LINK"));
  if (!rig->instrument->start(&error)) {
    std::fprintf(stderr, "%s: simulated instrument: %s\n", name, error.c_str());
    return nullptr;
  }
  rig->driver = std::make_unique<e2e::Driver>(rig->env);
  if (!rig->driver->started() || !rig->driver->launch(exe, "多主一从设置软件")) {
    std::fprintf(stderr, "%s: the program did not start\n", name);
    return nullptr;
  }
  rig->pid = programPid(exe);
  return rig;
}

}  // namespace bench
