// getaddrinfo and getnameinfo, which POSIX and Winsock share.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include "network/resolve_system.h"

namespace network::detail {

Resolution lookUp(const Endpoint& endpoint, bool numericOnly) {
  Resolution resolution;
  // A failure to start sockets is reported as Other with its reason, before any lookup is tried.
  if (std::string why; !startSockets(why)) {
    resolution.error = ResolveError::Other;
    resolution.why = why;
    return resolution;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // With AI_NUMERICSERV the port goes in as decimal text and is never looked up as a service name;
  // with numericOnly, AI_NUMERICHOST makes a host name fail instead of being resolved.
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  const int status = getaddrinfo(endpoint.host.c_str(), std::to_string(endpoint.port).c_str(), &hints, &list);
  if (status != 0) return lookUpFailure(status);
  // Each IPv4 or IPv6 result keeps its family, its raw sockaddr bytes for connect, and its numeric
  // text, e.g. host ::1 with port 23 gives "[::1]:23".
  for (const addrinfo* a = list; a; a = a->ai_next) {
    char host[NI_MAXHOST];
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    resolution.addresses.push_back(Address{a->ai_family,
                                           std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen),
                                           addressText(host, endpoint.port)});
  }
  freeaddrinfo(list);
  // A list holding only other families ends up empty, which is reported as NotFound rather than as
  // success.
  if (resolution.addresses.empty()) {
    resolution.error = ResolveError::NotFound;
    resolution.why = "no IPv4 or IPv6 address";
  }
  return resolution;
}

}  // namespace network::detail
