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

// "rfc2217" or "socket", as a name is written back.
std::string_view schemeName(Scheme scheme);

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

// Strict: the scheme in any case; a host name of letters, digits, '-', '.'
// and '_' (at most 253), or a dotted-quad IPv4 address (four decimal numbers
// to 255, no leading zero: nothing that reads as octal; other digits and dots
// are no host), or an IPv6 address in brackets, its zone after '%' of the
// characters of a name; then ':' and the port in decimal digits (leading
// zeros allowed). Without brackets, a second ':' makes an IPv6 address:
// BadHost, quoting it up to the port's end ("fe80::1:4001").
// `part`: UnknownScheme the text before "://" (all of it when there is none);
// NoHost and BadHost the host as written, brackets included; NoPort the host
// it follows; BadPort the port up to any '/', '?', '#' or white space;
// Trailing what follows the port.
ParsedEndpoint parseEndpoint(std::string_view name);

// "HOST:PORT" as messages name it, an IPv6 address in brackets.
std::string hostAndPort(const Endpoint& endpoint);

// "SCHEME://HOST:PORT": parseEndpoint gives the same endpoint back.
std::string endpointName(const Endpoint& endpoint);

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

// The endpoint's addresses (IPv4 and IPv6, for a stream), within `limit`: a
// resolver that does not answer in time does not hold the caller (its lookup
// is left to end on its own). An address is looked up at once.
Resolution resolve(const Endpoint& endpoint, std::chrono::milliseconds limit);

// Whether two endpoints named for one run lead to one server: they share an
// address and port, whatever the scheme or the spelling of the host
// (socket://localhost:4001 and rfc2217://127.0.0.1:4001). Where either did not
// resolve, their host texts (case aside) and ports are compared.
bool sameEndpoint(const Endpoint& a, const Resolution& aAddresses, const Endpoint& b, const Resolution& bAddresses);

// The endpoint's key on this computer, for its lock file and mutex: only
// letters, digits, '.', '_' and '-' ("net-127.0.0.1-4001",
// "net-v6-fe80__1-eth0-4001"). Of several addresses the first IPv4 one is the
// key, else the first: "localhost" is both 127.0.0.1 and ::1 and must share
// its lock with 127.0.0.1. Endpoints of one key are the same endpoint. A name
// that did not resolve keys by its text ("net-name-host.example-4001").
std::string endpointKey(const Endpoint& endpoint, const Resolution& addresses);

}  // namespace network
