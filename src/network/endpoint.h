// An instrument behind a device server, as the user names it:
// rfc2217://HOST:PORT or socket://HOST:PORT, HOST a name, an IPv4 address or
// an IPv6 address in brackets (a zone after '%' allowed).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace network {

enum class Scheme { Rfc2217, Socket };

struct Endpoint {
  Scheme scheme = Scheme::Socket;
  std::string host;  // without an IPv6 address's brackets
  std::uint16_t port = 0;
};

// A port name meant as an endpoint: it holds "://". Whether it is a good one,
// parseEndpoint says.
bool namesEndpoint(std::string_view name);

enum class EndpointError {
  None,
  UnknownScheme,  // not rfc2217:// nor socket://
  NoHost,         // nothing between "//" and the port
  BadHost,        // a character no host name or address holds, or an unclosed '['
  NoPort,         // no ":PORT" after the host
  BadPort,        // not a number from 1 to 65535
  Trailing,       // anything after the port (a path, a query)
};

struct ParsedEndpoint {
  std::optional<Endpoint> endpoint;  // when error is None
  EndpointError error = EndpointError::None;
  std::string part;  // the part that is wrong, as written (for the message)
};

ParsedEndpoint parseEndpoint(std::string_view name);

// "HOST:PORT" as messages name it, an IPv6 address in brackets.
std::string hostAndPort(const Endpoint& endpoint);

// One address a host name resolved to, with the endpoint's port.
struct Address {
  int family = 0;          // AF_INET or AF_INET6 of the system
  std::string sockaddr;    // the system's sockaddr, as bytes, port included
  std::string text;        // numeric, "192.0.2.1:4001" or "[2001:db8::1]:4001"
};

enum class ResolveError { None, NotFound, TimedOut, Other };

struct Resolution {
  std::vector<Address> addresses;  // in the order to try them
  ResolveError error = ResolveError::None;
  std::string why;  // the system's words, when it failed
};

// The endpoint's addresses, within `limit`: a resolver that does not answer
// in time does not hold the caller (its lookup is left to end on its own).
Resolution resolve(const Endpoint& endpoint, std::chrono::milliseconds limit);

}  // namespace network
