#include "network/endpoint.h"

namespace network {

bool namesEndpoint(std::string_view name) { return name.find("://") != std::string_view::npos; }

ParsedEndpoint parseEndpoint(std::string_view name) {
  ParsedEndpoint parsed;
  parsed.error = EndpointError::UnknownScheme;
  parsed.part = std::string(name);
  return parsed;
}

std::string hostAndPort(const Endpoint& endpoint) {
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

}  // namespace network
