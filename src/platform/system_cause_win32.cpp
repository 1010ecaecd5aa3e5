#include <windows.h>

#include <cstring>

#include "platform/system_cause.h"

namespace platform {

Cause causeOfSystemError(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return Cause::NotFound;
    // A serial port that another program has open is refused with access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Cause::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Cause::NoSpace;
    case ERROR_WRITE_PROTECT: return Cause::ReadOnly;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED: return Cause::Gone;
    default: return Cause::Other;
  }
}

std::string errnoText(int error) {
  char buffer[256] = {};
  return strerror_s(buffer, sizeof buffer, error) == 0 ? buffer : "unknown error";
}

}  // namespace platform
