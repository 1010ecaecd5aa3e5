#include <cerrno>
#include <cstring>

#include "platform/system_cause.h"

namespace platform {

namespace {

// The GNU strerror_r returns its text, which may be a static one instead of
// the buffer; the XSI one fills the buffer and returns a status.
[[maybe_unused]] const char* wordsOf(const char* returned, const char*) { return returned; }
[[maybe_unused]] const char* wordsOf(int returned, const char* buffer) { return returned == 0 ? buffer : "unknown error"; }

}  // namespace

std::string errnoText(int error) {
  char buffer[256] = {};
  return wordsOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

Cause causeOfSystemError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return Cause::NotFound;
    case EACCES:
    case EPERM: return Cause::NoPermission;
    case EBUSY:
    case ETXTBSY: return Cause::InUse;
    case ENOSPC:
    case EDQUOT: return Cause::NoSpace;
    case EROFS: return Cause::ReadOnly;
    case ENXIO:
    case ENODEV:
    case EIO: return Cause::Gone;
    default: return Cause::Other;
  }
}

}  // namespace platform
