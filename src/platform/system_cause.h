// What a system error means to a user who must act on it, so that each client
// can say it in its own language instead of passing on the system's words.
#pragma once

#include <string>

namespace platform {

enum class Cause {
  Other,         // only the system's own words say more
  NotFound,      // no such file, folder, port or device
  NoPermission,  // the user may not open it
  InUse,         // another program holds it
  NoSpace,       // the disk or the user's quota is full
  ReadOnly,      // a read-only file system or medium
  Gone,          // the device went away while in use
};

// errno on POSIX, GetLastError() on Windows.
Cause causeOfSystemError(int error);

// The system's own words for an errno value. Unlike strerror, safe on the
// sessions' threads.
std::string errnoText(int error);

}  // namespace platform
