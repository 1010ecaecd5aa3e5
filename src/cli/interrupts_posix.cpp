#include "cli/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace cli {

namespace {

std::atomic<bool> interruptSeen{false};
int interruptPipe[2] = {-1, -1};  // stays readable once written: every wait wakes

// Every interrupt only marks the program as interrupted: the sessions then
// send the working-mode command they owe, and no further signal may cut that
// exchange short (it is bounded: one exchange).
void onInterrupt(int) {
  const int saved = errno;
  interruptSeen.store(true);
  if (interruptPipe[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(interruptPipe[1], &c, 1);
  }
  errno = saved;
}

}  // namespace

void watchInterrupts() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // A closed standard error (the terminal hung up, a reader gone) makes a
  // message fail, never the program.
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) interruptPipe[0] = interruptPipe[1] = -1;
  // A file past the size limit is a failed write to report, not the end.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // Every signal that would end the program unasked, but for those a fault
  // raises (SIGSEGV and its kind, SIGABRT): none may skip working mode.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                     SIGXCPU, SIGSTKFLT})
    ::sigaction(signal, &action, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) ::sigaction(signal, &action, nullptr);
}

bool interrupted() { return interruptSeen.load(); }

protocol::Interrupt linkInterrupt() { return {&interruptSeen, interruptPipe[0]}; }

void sessionsEnded() {}

}  // namespace cli
