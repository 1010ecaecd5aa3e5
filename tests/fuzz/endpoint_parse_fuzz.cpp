// An endpoint as the user names it (any text) to its scheme, host and port, or
// to the refusal and the part a message quotes; the same endpoint's key. The
// addresses are checked against the system's own reader of addresses.
#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "network/endpoint.h"

namespace {

using network::EndpointError;

bool isSafeKey(const std::string& key) {
  return key.starts_with("net-") && key.size() <= 100 &&
         key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == std::string::npos;
}

bool isDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

bool sameEndpoint(const network::Endpoint& a, const network::Endpoint& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// The host as the input wrote it, between "://" and the port's ':'.
std::string_view writtenHost(std::string_view text) {
  const std::string_view rest = text.substr(text.find("://") + 3);
  return rest.substr(0, rest.rfind(':'));
}

void checkAddressRule(std::string_view written, const network::ParsedEndpoint& parsed) {
  // glibc's inet_pton takes no zone, refuses leading zeros in IPv4 numbers,
  // and takes nothing but the text forms: the rule of this reader.
  unsigned char bytes[16];
  if (written.starts_with('[') && written.ends_with(']') && written.find('%') == std::string_view::npos &&
      written.find(']') == written.size() - 1) {
    const std::string inside(written.substr(1, written.size() - 2));
    if (inside.find('\0') != std::string::npos || inside.empty()) return;
    const bool system = ::inet_pton(AF_INET6, inside.c_str(), bytes) == 1;
    FUZZ_CHECK(system == (parsed.error != EndpointError::BadHost), "an IPv6 address is what the system reads as one");
  }
  if (!written.empty() && written.find_first_not_of("0123456789.") == std::string_view::npos) {
    const bool system = ::inet_pton(AF_INET, std::string(written).c_str(), bytes) == 1;
    FUZZ_CHECK(system == (parsed.error != EndpointError::BadHost), "digits and dots are an IPv4 address or nothing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const network::ParsedEndpoint parsed = network::parseEndpoint(text);

  FUZZ_CHECK(network::namesEndpoint(text) == (text.find("://") != std::string_view::npos),
             "an endpoint is named by \"://\"");
  if (!network::namesEndpoint(text))
    FUZZ_CHECK(parsed.error == EndpointError::UnknownScheme && parsed.part == text,
               "a name without \"://\" is refused whole for its scheme");
  FUZZ_CHECK(parsed.endpoint.has_value() == (parsed.error == EndpointError::None), "an endpoint exactly when no error");
  FUZZ_CHECK(text.find(parsed.part) != std::string_view::npos, "the part quoted stands in the input");
  switch (parsed.error) {
    case EndpointError::None: FUZZ_CHECK(parsed.part.empty(), "nothing quoted when nothing is wrong"); break;
    case EndpointError::UnknownScheme: FUZZ_CHECK(text.starts_with(parsed.part), "the scheme is the input's start"); break;
    case EndpointError::NoHost: FUZZ_CHECK(parsed.part.empty() || parsed.part == "[]", "no host is nothing"); break;
    case EndpointError::Trailing: FUZZ_CHECK(!parsed.part.empty() && text.ends_with(parsed.part), "trailing text ends the input"); break;
    case EndpointError::BadHost:
    case EndpointError::NoPort:
    case EndpointError::BadPort: FUZZ_CHECK(!parsed.part.empty(), "a bad part is quoted"); break;
  }

  if (text.find("://") != std::string_view::npos && parsed.error != EndpointError::UnknownScheme &&
      parsed.error != EndpointError::NoHost && parsed.error != EndpointError::Trailing &&
      parsed.error != EndpointError::NoPort) {
    const std::string_view rest = text.substr(text.find("://") + 3);
    if (rest.find_first_of("/?# \t\n\v\f\r") == std::string_view::npos) checkAddressRule(writtenHost(text), parsed);
  }
  if (!parsed.endpoint) return 0;

  const network::Endpoint& endpoint = *parsed.endpoint;
  FUZZ_CHECK(endpoint.port >= 1, "a port is 1 to 65535");
  FUZZ_CHECK(!endpoint.host.empty(), "a host is never empty");
  FUZZ_CHECK(endpoint.host.size() <= 253 || endpoint.host.find(':') != std::string::npos, "a name has at most 253 characters");
  FUZZ_CHECK(endpoint.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-:%") ==
                 std::string::npos,
             "a host holds only the characters of names and addresses");
  // The input is SCHEME://HOST:DIGITS, the digits the port's value.
  const std::string_view digits = text.substr(text.rfind(':') + 1);
  FUZZ_CHECK(isDigits(digits), "the input ends in the port's digits");
  const std::size_t significant = digits.find_first_not_of('0');
  FUZZ_CHECK(significant != std::string_view::npos && digits.substr(significant) == std::to_string(endpoint.port),
             "the port is its digits' value");
  const bool bracketed = writtenHost(text).starts_with('[');
  FUZZ_CHECK(bracketed == (endpoint.host.find(':') != std::string::npos), "an IPv6 address and only it is in brackets");
  FUZZ_CHECK(network::hostAndPort(endpoint) == std::string(writtenHost(text)) + ":" + std::to_string(endpoint.port),
             "HOST:PORT is the host as written");

  // Written back, the endpoint reads the same.
  const std::string name = network::endpointName(endpoint);
  const network::ParsedEndpoint again = network::parseEndpoint(name);
  FUZZ_CHECK(again.endpoint && sameEndpoint(*again.endpoint, endpoint), "an endpoint written back reads the same");
  FUZZ_CHECK(network::parseEndpoint(name + "/").error == EndpointError::Trailing, "a path after the port is refused");

  const network::Resolution none;
  const std::string key = network::endpointKey(endpoint, none);
  FUZZ_CHECK(isSafeKey(key), "a key is safe in a file name");
  FUZZ_CHECK(network::sameEndpoint(endpoint, none, *again.endpoint, none), "an endpoint is the same as itself");
  return 0;
}
