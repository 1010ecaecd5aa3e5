// Many connect-read-write-disconnect cycles against the simulated instrument:
// the program's Windows threads and kernel handles, and the wine process's
// resident memory, every so many cycles. They must stay flat.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench_rig.h"
#include "ui/main_window/control_ids.h"

namespace {

using namespace std::chrono_literals;

long residentKb(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int every = std::max(1, cycles / 5);
  const auto rig = bench::openRig("bench_cycles");
  if (!rig) return 2;
  sim::InstrumentSim& instrument = *rig->instrument;
  e2e::Driver& d = *rig->driver;
  const long pid = rig->pid;
  auto atRest = [&](const char* connectCaption) {
    return waitFor([&] { return d.text(连接按钮) == connectCaption && d.enabled(连接按钮) && d.enabled(读取按钮); }, 15s);
  };
  auto report = [&](int done) {
    const auto r = d.resources();
    std::printf("after %4d cycles   threads %2d   handles %4d   resident %6ld kB\n", done, r ? r->first : -1,
                r ? r->second : -1, residentKb(pid));
    std::fflush(stdout);
  };
  report(0);
  const auto start = std::chrono::steady_clock::now();
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    instrument.clearRecord();
    const bool ok = d.click(连接按钮) && atRest("断开") && d.click(读取按钮) && atRest("断开") &&
                    d.click(设置按钮) && atRest("断开") && d.click(连接按钮) && atRest("连接");
    if (!ok || d.messageBoxPresent()) {
      std::fprintf(stderr, "bench_cycles: cycle %d did not complete%s\n", cycle,
                   d.messageBoxPresent() ? " (a message box is up)" : "");
      return 1;
    }
    if (cycle % every == 0) report(cycle);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d cycles in %.0f s (%.2f s each)\n", cycles, seconds, seconds / cycles);
  d.closeWindow();
  d.waitExit(10s);
  return 0;
}
