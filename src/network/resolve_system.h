// The system's half of resolve(): one call of its resolver, in the caller's
// thread; the portable half bounds the wait. Both systems spell the resolver
// alike (resolve_sockets.cpp); each OS file says how it starts and how it
// names a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "network/endpoint.h"

namespace network::detail {

// numericOnly: the host must be an address; nothing is looked up.
Resolution lookUp(const Endpoint& endpoint, bool numericOnly);

// "192.0.2.1:4001" or "[2001:db8::1%2]:4001" from the system's numeric host.
std::string addressText(std::string_view numericHost, std::uint16_t port);

// Per OS: its sockets made ready (Winsock started), else why not.
bool startSockets(std::string& why);
// Per OS: what a getaddrinfo status means.
Resolution lookUpFailure(int status);
// Per OS: the system's words for one of its socket errors.
std::string systemWords(int error);

}  // namespace network::detail
