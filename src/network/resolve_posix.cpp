/*
 * The POSIX side of the resolver's per-OS hooks: sockets need no start-up, and a getaddrinfo
 * status is classed as NotFound or Other and given the system's words for it.
 */
#include <netdb.h>

#include <cerrno>

#include "network/resolve_system.h"
#include "platform/system_cause.h"

namespace network::detail {

bool startSockets(std::string&) { return true; }

Resolution lookUpFailure(int status) {
  Resolution resolution;
  bool notFound = status == EAI_NONAME;
#ifdef EAI_NODATA
  // EAI_NODATA is counted as not found only where the system defines it.
  notFound = notFound || status == EAI_NODATA;
#endif
  resolution.error = notFound ? ResolveError::NotFound : ResolveError::Other;
  // gai_strerror's texts are constants: safe on any thread.
  resolution.why = status == EAI_SYSTEM ? platform::errnoText(errno) : gai_strerror(status);
  return resolution;
}

std::string systemWords(int error) { return platform::errnoText(error); }

}  // namespace network::detail
