#include "network/endpoint.h"

#include <algorithm>
#include <array>

#include "platform/sha256.h"

namespace network {

namespace {

constexpr std::size_t kMaxHostName = 253;
// Lock file and mutex names stay well within a file name's 255 bytes.
constexpr std::size_t kMaxKey = 100;

constexpr std::string_view kSeparator = "://";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_'; }

// ASCII only and locale-free: every byte outside A to Z, UTF-8 bytes included, passes unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, because std::equal with three iterators reads as many characters
  // of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Four decimal numbers to 255; a leading zero would read as octal to some
// resolvers, so it is refused rather than guessed at.
bool isIpv4(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = i;
    while (j < text.size() && isDigit(text[j])) ++j;
    const std::string_view number = text.substr(i, j - i);
    if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0')) return false;
    // For exactly three digits, string order is numeric order: "256" is refused and "255" passes.
    if (number.size() == 3 && number > "255") return false;
    if (++parts == 4) return j == text.size();
    if (j == text.size() || text[j] != '.') return false;
    i = j + 1;
  }
}

// RFC 4291's text forms: eight groups of one to four hex digits, one "::" for
// a run of zero groups, the last two groups perhaps as an IPv4 address.
bool isIpv6(std::string_view text) {
  int groups = 0;
  bool elided = false;
  std::size_t i = 0;
  // A leading "::" is taken whole here, because the loop below would read its first ':' as an
  // empty group and refuse it.
  if (text.starts_with("::")) {
    elided = true;
    i = 2;
  }
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && isHex(text[j])) ++j;
    if (j < text.size() && text[j] == '.') {
      if (!isIpv4(text.substr(i))) return false;
      groups += 2;
      break;
    }
    if (j == i || j - i > 4) return false;
    ++groups;
    if (j == text.size()) break;
    if (text[j] != ':') return false;
    if (j + 1 < text.size() && text[j + 1] == ':') {
      if (elided) return false;
      elided = true;
      i = j + 2;
    } else {
      i = j + 1;
      // A single ':' at the end, as in "1:", leaves a group missing.
      if (i == text.size()) return false;
    }
  }
  // "::" stands for at least one zero group, so at most seven groups may be written with it and
  // exactly eight without it: "fe80::1" counts 2.
  return elided ? groups <= 7 : groups == 8;
}

bool isName(std::string_view text) {
  if (text.empty() || text.size() > kMaxHostName) return false;
  if (!std::all_of(text.begin(), text.end(), isNameChar)) return false;
  // No top-level domain is all digits: digits and dots are an address or nothing.
  const bool numeric = std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; });
  return !numeric || isIpv4(text);
}

// An IPv6 address with its zone ("fe80::1%eth0"), as between brackets.
bool isBracketedHost(std::string_view text) {
  const std::size_t percent = text.find('%');
  if (percent == std::string_view::npos) return isIpv6(text);
  const std::string_view zone = text.substr(percent + 1);
  // The zone must be non-empty and made of name characters, so "fe80::1%" is refused.
  return isIpv6(text.substr(0, percent)) && !zone.empty() && std::all_of(zone.begin(), zone.end(), isNameChar);
}

ParsedEndpoint refusal(EndpointError error, std::string_view part) {
  ParsedEndpoint parsed;
  parsed.error = error;
  parsed.part = std::string(part);
  return parsed;
}

// '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool endsPort(char c) { return c == '/' || c == '?' || c == '#' || c == ' ' || (c >= '\t' && c <= '\r'); }

// The port as written after the host: from its ':' to a path, query or blank.
std::string_view portText(std::string_view afterHost) {
  if (!afterHost.starts_with(':')) return {};
  afterHost.remove_prefix(1);
  // Empty when no ':' follows the host; for "4001/x" the port text is "4001", and the rest is left
  // for the Trailing check.
  return afterHost.substr(0, std::find_if(afterHost.begin(), afterHost.end(), endsPort) - afterHost.begin());
}

}  // namespace

std::string_view schemeName(Scheme scheme) { return scheme == Scheme::Rfc2217 ? "rfc2217" : "socket"; }

bool namesEndpoint(std::string_view name) { return name.find(kSeparator) != std::string_view::npos; }

ParsedEndpoint parseEndpoint(std::string_view name) {
  const std::size_t separator = name.find(kSeparator);
  if (separator == std::string_view::npos) return refusal(EndpointError::UnknownScheme, name);
  const std::string_view scheme = name.substr(0, separator);
  Endpoint endpoint;
  // Only the first "://" splits the name, so a later one falls to the host or port checks.
  if (equalsIgnoringCase(scheme, "rfc2217")) {
    endpoint.scheme = Scheme::Rfc2217;
  } else if (equalsIgnoringCase(scheme, "socket")) {
    endpoint.scheme = Scheme::Socket;
  } else {
    return refusal(EndpointError::UnknownScheme, scheme);
  }

  const std::string_view rest = name.substr(separator + kSeparator.size());
  std::string_view written;  // the host as written
  std::string_view host;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return refusal(EndpointError::BadHost, rest);
    written = rest.substr(0, close + 1);
    // close - 1 drops both brackets: "[::1]" gives host "::1", and a ':' right after ']' is left
    // for the port.
    host = rest.substr(1, close - 1);
    if (host.empty()) return refusal(EndpointError::NoHost, written);
    if (!isBracketedHost(host)) return refusal(EndpointError::BadHost, written);
  } else {
    // An unbracketed host runs to the first ':', '/', '?' or '#', so "fe80::1:4001" stops at
    // "fe80". The port text is then ":1:4001", which the check below refuses as BadHost
    // "fe80::1:4001".
    written = host = rest.substr(0, rest.find_first_of(":/?#"));
    // A second ':' where the port should be: an IPv6 address without its brackets.
    if (const std::string_view port = portText(rest.substr(host.size())); port.find(':') != std::string_view::npos)
      return refusal(EndpointError::BadHost, rest.substr(0, host.size() + 1 + port.size()));
    if (host.empty()) return refusal(EndpointError::NoHost, written);
    if (!isName(host)) return refusal(EndpointError::BadHost, written);
  }
  endpoint.host = std::string(host);

  // `written` keeps the brackets, so `after` starts at the port's ':'.
  const std::string_view after = rest.substr(written.size());
  const std::string_view port = portText(after);
  if (port.empty()) return refusal(EndpointError::NoPort, written);
  std::uint32_t value = 0;
  for (char c : port) {
    if (!isDigit(c)) return refusal(EndpointError::BadPort, port);
    // Clamping at 65536 keeps long digit runs from overflowing while still failing the range
    // check: "99999" ends at 65536 and is refused, and "04001" gives 4001.
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
  }
  if (value < 1 || value > 65535) return refusal(EndpointError::BadPort, port);
  endpoint.port = static_cast<std::uint16_t>(value);
  // The 1 skips the port's ':'; anything after the digits, such as "/path" or a blank, is
  // Trailing.
  if (const std::string_view trailing = after.substr(1 + port.size()); !trailing.empty())
    return refusal(EndpointError::Trailing, trailing);

  ParsedEndpoint parsed;
  parsed.endpoint = std::move(endpoint);
  return parsed;
}

std::string hostAndPort(const Endpoint& endpoint) {
  // Any ':' marks an IPv6 host, zone included, and the host gets its brackets back: "::1" with
  // port 4001 gives "[::1]:4001".
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

std::string endpointName(const Endpoint& endpoint) {
  return std::string(schemeName(endpoint.scheme)) + std::string(kSeparator) + hostAndPort(endpoint);
}

bool sameEndpoint(const Endpoint& a, const Resolution& aAddresses, const Endpoint& b, const Resolution& bAddresses) {
  // Hosts are compared by text only when either side has no addresses; the scheme is never
  // compared.
  if (aAddresses.addresses.empty() || bAddresses.addresses.empty())
    return a.port == b.port && equalsIgnoringCase(a.host, b.host);
  // Address texts carry the port, so one shared text means the same address and the same port.
  for (const Address& x : aAddresses.addresses)
    for (const Address& y : bAddresses.addresses)
      if (x.text == y.text) return true;
  return false;
}

std::string endpointKey(const Endpoint& endpoint, const Resolution& addresses) {
  // An IPv6 address's ':' and its zone's '%' have no place in a file name.
  const auto safe = [](std::string_view text) {
    std::string out;
    // ':' becomes '_', '%' becomes '-', and any other character outside a name's characters
    // becomes '_'.
    for (char c : text) out += c == ':' ? '_' : c == '%' ? '-' : isNameChar(c) ? c : '_';
    return out;
  };
  const std::vector<Address>& list = addresses.addresses;
  // IPv4 texts are those without a leading '['; the first of them wins over every IPv6 one,
  // wherever it stands in the list.
  const auto v4 = std::find_if(list.begin(), list.end(), [](const Address& a) { return !a.text.starts_with('['); });
  std::string key = "net-";
  if (list.empty()) {
    key += "name-" + safe(lowered(endpoint.host));
  } else if (const Address& chosen = v4 != list.end() ? *v4 : list.front(); chosen.text.starts_with('[')) {
    // Strips the brackets and the port: "[fe80::1%eth0]:4001" gives "fe80__1-eth0".
    key += "v6-" + safe(std::string_view(chosen.text).substr(1, chosen.text.rfind(']') - 1));
  } else {
    key += chosen.text.substr(0, chosen.text.rfind(':'));
  }
  key += "-" + std::to_string(endpoint.port);
  // A key over kMaxKey is replaced by the first 32 characters of platform::sha256Hex of the key
  // plus the port, which stays well under kMaxKey.
  if (key.size() > kMaxKey) key = "net-h-" + platform::sha256Hex(key).substr(0, 32) + "-" + std::to_string(endpoint.port);
  return key;
}

}  // namespace network
