// A program run to its end with its standard output and error gathered, as the
// tests and benchmarks of mmsctl run it. Bounded: a child that hangs is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace support {

struct ChildOutcome {
  int exit = -1;  // 128 + the signal when it was killed; -1 when it did not start
  std::string out, err;
  std::int64_t startNs = 0, endNs = 0;  // on the options' clock
  long maxRssKb = 0;                      // the most memory it held at once (KiB)
  double ms() const { return static_cast<double>(endNs - startNs) / 1e6; }
};

constexpr int kClosed = -2;

struct ChildOptions {
  char* const* envp = nullptr;      // the environment; this process's when null
  bool searchPath = false;          // argv[0] is looked up in PATH
  std::function<void(pid_t)> onStart;
  int errFd = -1;                   // standard error goes there instead of a pipe
  int outFd = -1;                   // standard output goes there instead of a pipe; kClosed: none at all
  std::chrono::milliseconds timeout{60000};
  std::function<std::int64_t()> nowNs = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
};

inline ChildOutcome runChild(std::vector<std::string> args, const ChildOptions& options = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildOutcome r;
  int out[2], err[2];
  if (pipe(out) != 0) return r;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.outFd == kClosed) posix_spawn_file_actions_addclose(&actions, 1);
  else posix_spawn_file_actions_adddup2(&actions, options.outFd >= 0 ? options.outFd : out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, options.errFd >= 0 ? options.errFd : err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  char* const* envp = options.envp ? options.envp : environ;
  r.startNs = options.nowNs();
  pid_t pid = 0;
  const int spawned = options.searchPath
                          ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp)
                          : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return r;
  }
  if (options.onStart) options.onStart(pid);
  int open = 2;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (open > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.maxRssKb = usage.ru_maxrss;
  r.endNs = options.nowNs();
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace support
