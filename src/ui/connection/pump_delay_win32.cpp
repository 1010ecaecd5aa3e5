#include <windows.h>

#include "ui/connection/pump_delay.h"

#include "serial/waits.h"
#include "platform/scoped_win32.h"
#include "ui/toolkit/toolkit.h"

namespace connection {

namespace {

std::int64_t counterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Without a working timer: the rest of the wait measured on the counter, still
// dispatching events.
void pumpByCounter(std::int64_t start, std::int64_t due100ns) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  const double seconds = static_cast<double>(-due100ns) / 1e7;
  const std::int64_t end = start + static_cast<std::int64_t>(seconds * static_cast<double>(frequency.QuadPart));
  for (;;) {
    QueryPerformanceCounter(&now);
    if (now.QuadPart >= end) return;
    const double leftMs = static_cast<double>(end - now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(leftMs) + 1, 0xFF, MWMO_INPUTAVAILABLE);
    toolkit::processEvents();
  }
}

}  // namespace

bool pumpDelay(std::int32_t amount, serial::DelayUnit unit) {
  const std::int64_t due = serial::delayDueTime(amount, unit);
  if (due == 0) return true;
  const std::int64_t start = counterNow();
  platform::ScopedHandle timer(CreateWaitableTimerW(nullptr, FALSE, nullptr));
  LARGE_INTEGER dueTime;
  dueTime.QuadPart = due;
  if (!timer || !SetWaitableTimer(timer.get(), &dueTime, 0, nullptr, nullptr, FALSE)) {
    pumpByCounter(start, due);
    return true;
  }
  HANDLE waits[1] = {timer.get()};
  for (;;) {
    // Also wakes for messages a bounded processEvents left in the queue; the
    // timer, first in the list, still wins over them once it is due.
    const DWORD result = MsgWaitForMultipleObjectsEx(1, waits, INFINITE, 0xFF, MWMO_INPUTAVAILABLE);
    if (result == WAIT_OBJECT_0) break;
    if (result == WAIT_FAILED) {
      pumpByCounter(start, due);  // rather than loop on a failing call
      break;
    }
    toolkit::processEvents();
  }
  return true;
}

}  // namespace connection

