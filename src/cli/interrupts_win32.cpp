#include "cli/interrupts.h"

#include <windows.h>

#include <atomic>

namespace cli {

namespace {

std::atomic<bool> interruptSeen{false};
// Set once the sessions are over; a closing console waits for it.
HANDLE sessionsOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// Every event only marks the program as interrupted: the sessions then send
// the working-mode command they owe, and no further Ctrl+C cuts that short.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interruptSeen.store(true);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      interruptSeen.store(true);
      // Windows ends the process when this returns (and after 5 s at the
      // latest): the sessions get the time for their working-mode command.
      if (sessionsOver) WaitForSingleObject(sessionsOver, 4500);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void watchInterrupts() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool interrupted() { return interruptSeen.load(); }

protocol::Interrupt linkInterrupt() { return {&interruptSeen, -1}; }

void sessionsEnded() {
  if (sessionsOver) SetEvent(sessionsOver);
}

}  // namespace cli
