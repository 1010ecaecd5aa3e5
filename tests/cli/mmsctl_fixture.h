// What the mmsctl tests share: running mmsctl as a child process, a fixture
// with simulated instruments in a directory of its own, and the profiles.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "default_profile.h"
#include "instrument_sim.h"

namespace mmsctl_tests {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = sim::Event::Kind;

constexpr const char* kSetup = "+++@@@BBB=setting\r\n";
constexpr const char* kVersion = "+++@@@BBB=Ver\r\n";
constexpr const char* kQuery = "+++@@@BBB=?\r\n";
constexpr const char* kWorking = "+++@@@BBB=working\r\n";
// The write that changedProfile() gives on an instrument with the default set.
inline const std::string kWrite = "+++@@@BBB=9600,none,9600,none,9600,none,19200,even,9600,none,1500,100\r\n";

struct Result {
  int exit = -1;
  std::string out, err;
  double ms = 0;
  long maxRssKb = 0;
};

// Runs mmsctl with these arguments; what it prints and how it ends. onStart
// gets the pid (to send a signal); errFd and outFd, when given, are its
// standard error and output instead of pipes (outFd support::kClosed: none).
inline Result run(std::vector<std::string> args, const std::function<void(pid_t)>& onStart = {}, int errFd = -1,
                  int outFd = -1) {
  // No test run writes into the home folder's history; a fixture names a file of its own.
  if (!std::getenv("MMS_HISTORY"))
    setenv("MMS_HISTORY", (fs::temp_directory_path() / ("mmsctl-tests-" + std::to_string(getpid()) + "-history.jsonl")).c_str(), 1);
  args.insert(args.begin(), MMSCTL_PATH);
  support::ChildOptions options;
  options.onStart = onStart;
  options.errFd = errFd;
  options.outFd = outFd;
  const support::ChildOutcome c = support::runChild(std::move(args), options);
  return {c.exit, c.out, c.err, c.ms(), c.maxRssKb};
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Until the instrument has received n commands, as a test waits before it
// acts: a timeout is a failure, never a silent go-ahead.
inline void awaitCommands(const sim::InstrumentSim& s, std::size_t n, std::chrono::milliseconds timeout) {
  EXPECT_TRUE(s.waitUntil([&] { return s.commands().size() >= n; }, timeout))
      << "waited " << timeout.count() << " ms for " << n << " commands; the instrument received " << s.commands().size();
}

inline std::vector<std::string> linesIn(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> linesOf(const fs::path& file) { return linesIn(readFile(file)); }

// A terminal for mmsctl's standard error: the slave side of a pseudo-terminal,
// its output gathered from the master side until finish(). columns: its
// window's width, when not 0.
class Terminal {
 public:
  explicit Terminal(unsigned short columns = 0) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    char name[64] = {};
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0)
      return;
    slave_ = open(name, O_RDWR | O_NOCTTY);
    const winsize size{24, columns, 0, 0};
    if (columns && slave_ >= 0 && ioctl(slave_, TIOCSWINSZ, &size) != 0) {
      close(slave_);
      slave_ = -1;
      return;
    }
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        seen_.append(buf, static_cast<std::size_t>(n));
        grown_.notify_all();
      }
    });
  }
  // While the program runs: until the terminal has shown this text.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return grown_.wait_for(lock, timeout, [&] { return seen_.find(text) != std::string::npos; });
  }
  ~Terminal() { finish(); }
  bool ok() const { return slave_ >= 0; }
  int fd() const { return slave_; }
  // What reached the terminal, once the program has ended.
  const std::string& finish() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    master_ = -1;
    return seen_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grown_;
  std::string seen_;  // under mutex_ while the reader runs
};

class MmsctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("mmsctl-test-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    history = dir / "history.jsonl";
    setenv("MMS_HISTORY", history.c_str(), 1);
    instrument = addInstrument("ttyA");
  }
  void TearDown() override {
    for (auto& s : sims) s->stop();
    fs::remove_all(dir);
  }

  sim::InstrumentSim* addInstrument(const std::string& name) {
    auto s = std::make_unique<sim::InstrumentSim>((dir / name).string());
    std::string error;
    EXPECT_TRUE(s->start(&error)) << error;
    s->setPaced(false);
    sims.push_back(std::move(s));
    return sims.back().get();
  }

  std::string port(const std::string& name = "ttyA") const { return (dir / name).string(); }

  fs::path write(const std::string& name, const std::string& content) const {
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  }

  // Every command after its own reopen: the port was closed at least about
  // 200 ms before the open it came first after (the very first open excepted).
  static void expectReopenPauses(const sim::InstrumentSim& s) {
    std::optional<std::int64_t> closedAt;
    bool sawOpen = false;
    for (const auto& e : s.events()) {
      if (e.kind == Kind::Closed) closedAt = e.tNs;
      if (e.kind == Kind::Opened) {
        if (sawOpen) {
          ASSERT_TRUE(closedAt.has_value()) << "opened again without a close";
          EXPECT_GE(static_cast<double>(e.tNs - *closedAt) / 1e6, 150.0) << "reopen without its pause";
        }
        sawOpen = true;
      }
    }
  }

  fs::path dir;
  fs::path history;  // where this test's runs record their writes
  std::vector<std::unique_ptr<sim::InstrumentSim>> sims;
  sim::InstrumentSim* instrument = nullptr;
};

using support::changedProfile;
using support::kDefaultProfile;

}  // namespace mmsctl_tests
