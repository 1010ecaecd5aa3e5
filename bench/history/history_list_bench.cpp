// Listing the history of writes: the time `mmsctl history --last 20` takes on
// a history of a year of a busy line, which must not grow with the file.
//   bench_history_list [megabytes] [rounds]
// MMSCTL in the environment names the program; the one built here else.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "figure.h"
#include "protocol/history_record.h"

namespace {

namespace fs = std::filesystem;

// A history of this many bytes at least: writes to eight ports in turn, as a
// station leaves them.
void makeHistory(const fs::path& file, std::uintmax_t bytes) {
  protocol::HistoryRecord r;
  r.time = "2026-12-13T14:03:07.251+08:00";
  r.client = "mmsctl";
  r.version = "1.0.0";
  r.adapter = "FTDI FT232R USB UART A12345";
  r.firmware = "MMS-V1.23";
  protocol::DeviceConfig set;
  set.listIndex = {3, 0, 3, 0, 3, 0, 4, 2, 3, 1};
  set.timeoutText = "500";
  set.pollText = "100";
  r.before = set;
  r.after = set;
  r.result = protocol::HistoryRecord::Result::Written;
  r.profile = protocol::HistoryRecord::Source{"line3.json", std::string(64, 'a')};
  std::string lines;
  for (int port = 0; port < 8; ++port) {
    r.port = "/dev/ttyUSB" + std::to_string(port);
    lines += protocol::historyLine(r);
  }
  std::ofstream out(file, std::ios::binary);
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += lines;
  for (std::uintmax_t written = 0; written < bytes; written += chunk.size()) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// The median time of a listing, after one run that warms the page cache; a
// negative time when it failed.
double listingMs(const std::string& mmsctl, const fs::path& file, std::vector<std::string> args, int rounds) {
  args.insert(args.begin(), {mmsctl, "history", "--record", file.string(), "--quiet"});
  std::vector<double> ms;
  for (int i = 0; i <= rounds; ++i) {
    const support::ChildOutcome c = support::runChild(args);
    if (c.exit != 0 || c.out.empty()) {
      std::fprintf(stderr, "bench_history_list: mmsctl history ended %d: %s\n", c.exit, c.err.c_str());
      return -1;
    }
    if (i > 0) ms.push_back(c.ms());
  }
  return bench::median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const char* env = std::getenv("MMSCTL");
  const std::string mmsctl = env && *env ? env : MMSCTL_PATH;
  const fs::path dir = fs::temp_directory_path() / ("bench_history_list-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path big = dir / "history.jsonl", small = dir / "small.jsonl";
  makeHistory(big, static_cast<std::uintmax_t>(megabytes) << 20);
  makeHistory(small, 1);

  const double floor = listingMs(mmsctl, small, {"--last", "20"}, rounds);
  const double last = listingMs(mmsctl, big, {"--last", "20"}, rounds);
  const double onePort = listingMs(mmsctl, big, {"--port", "/dev/ttyUSB3", "--last", "20"}, rounds);
  const auto size = fs::file_size(big);
  fs::remove_all(dir);
  if (floor < 0 || last < 0 || onePort < 0) return 2;
  std::printf("history --last 20       median %.1f ms of a %ju-byte history (%.1f ms of a short one); "
              "--port of one in eight %.1f ms; %d rounds\n",
              last, static_cast<std::uintmax_t>(size), floor, onePort, rounds);
  bench::figure("history_list_ms", bench::format("%.1f", last),
                bench::format("<= 50 ms for --last 20 of a %d MB history", megabytes), last <= 50.0);
  return 0;
}
