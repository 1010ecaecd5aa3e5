#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "network/endpoint.h"

namespace network {

// Failures name the kinds, not their numbers.
void PrintTo(EndpointError error, std::ostream* out) {
  static const char* const names[] = {"None", "UnknownScheme", "NoHost", "BadHost", "NoPort", "BadPort", "Trailing"};
  *out << names[static_cast<int>(error)];
}
void PrintTo(ResolveError error, std::ostream* out) {
  static const char* const names[] = {"None", "NotFound", "TimedOut", "Other"};
  *out << names[static_cast<int>(error)];
}

}  // namespace network

namespace {

using namespace std::chrono_literals;
using network::EndpointError;
using network::ResolveError;
using network::Scheme;

constexpr auto kGenerous = 10s;  // for a lookup that gets an answer

network::Endpoint endpointOf(const char* name) {
  const network::ParsedEndpoint parsed = network::parseEndpoint(name);
  EXPECT_TRUE(parsed.endpoint) << name << ": " << parsed.part;
  return parsed.endpoint.value_or(network::Endpoint{});
}

// A resolution as the system would give it, by its addresses' texts.
network::Resolution addresses(std::initializer_list<const char*> texts) {
  network::Resolution resolution;
  for (const char* text : texts) resolution.addresses.push_back(network::Address{0, {}, text});
  if (resolution.addresses.empty()) resolution.error = ResolveError::NotFound;
  return resolution;
}

std::vector<std::string> textsOf(const network::Resolution& resolution) {
  std::vector<std::string> texts;
  for (const network::Address& address : resolution.addresses) texts.push_back(address.text);
  return texts;
}

}  // namespace

TEST(Endpoint, AcceptedForms) {
  const std::string longest = std::string(249, 'a') + ".lan";  // 253
  struct Case { std::string name; Scheme scheme; std::string host; std::uint16_t port; std::string hostAndPort; };
  const Case cases[] = {
      {"rfc2217://192.168.1.50:4001", Scheme::Rfc2217, "192.168.1.50", 4001, "192.168.1.50:4001"},
      {"socket://localhost:4001", Scheme::Socket, "localhost", 4001, "localhost:4001"},
      {"RFC2217://Host.Example:1", Scheme::Rfc2217, "Host.Example", 1, "Host.Example:1"},
      {"SoCkEt://my_server-2.lan.:65535", Scheme::Socket, "my_server-2.lan.", 65535, "my_server-2.lan.:65535"},
      {"socket://0.0.0.0:7", Scheme::Socket, "0.0.0.0", 7, "0.0.0.0:7"},
      {"socket://255.255.255.255:7", Scheme::Socket, "255.255.255.255", 7, "255.255.255.255:7"},
      {"socket://10x.1.1.1:7", Scheme::Socket, "10x.1.1.1", 7, "10x.1.1.1:7"},  // a name, not an address
      {"socket://[::1]:4001", Scheme::Socket, "::1", 4001, "[::1]:4001"},
      {"socket://[::]:4001", Scheme::Socket, "::", 4001, "[::]:4001"},
      {"rfc2217://[fe80::1%eth0]:2217", Scheme::Rfc2217, "fe80::1%eth0", 2217, "[fe80::1%eth0]:2217"},
      {"socket://[fe80::1%12]:2217", Scheme::Socket, "fe80::1%12", 2217, "[fe80::1%12]:2217"},
      {"socket://[1:2:3:4:5:6:7:8]:80", Scheme::Socket, "1:2:3:4:5:6:7:8", 80, "[1:2:3:4:5:6:7:8]:80"},
      {"socket://[1::]:80", Scheme::Socket, "1::", 80, "[1::]:80"},
      {"socket://[1:2:3:4:5:6:7::]:80", Scheme::Socket, "1:2:3:4:5:6:7::", 80, "[1:2:3:4:5:6:7::]:80"},
      {"socket://[2001:DB8::ffff:192.0.2.1]:80", Scheme::Socket, "2001:DB8::ffff:192.0.2.1", 80,
       "[2001:DB8::ffff:192.0.2.1]:80"},
      {"socket://[1:2:3:4:5:6:1.2.3.4]:80", Scheme::Socket, "1:2:3:4:5:6:1.2.3.4", 80, "[1:2:3:4:5:6:1.2.3.4]:80"},
      // Leading zeros of a port count for nothing, as in other tools' URLs.
      {"socket://h:04001", Scheme::Socket, "h", 4001, "h:4001"},
      {"socket://h:0000000000000000000001", Scheme::Socket, "h", 1, "h:1"},
      {"socket://" + longest + ":1", Scheme::Socket, longest, 1, longest + ":1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(network::namesEndpoint(c.name));
    const network::ParsedEndpoint parsed = network::parseEndpoint(c.name);
    ASSERT_EQ(parsed.error, EndpointError::None) << parsed.part;
    ASSERT_TRUE(parsed.endpoint);
    EXPECT_EQ(parsed.endpoint->scheme, c.scheme);
    EXPECT_EQ(parsed.endpoint->host, c.host);
    EXPECT_EQ(parsed.endpoint->port, c.port);
    EXPECT_EQ(network::hostAndPort(*parsed.endpoint), c.hostAndPort);
    EXPECT_EQ(network::endpointName(*parsed.endpoint),
              std::string(c.scheme == Scheme::Rfc2217 ? "rfc2217://" : "socket://") + c.hostAndPort);
  }
}

// Each refusal names the part a message quotes, as the user wrote it.
TEST(Endpoint, RefusalsNameTheirPart) {
  const std::string tooLong = std::string(250, 'a') + ".lan";  // 254
  struct Case { std::string name; EndpointError error; std::string part; };
  const Case cases[] = {
      {"tcp://h:1", EndpointError::UnknownScheme, "tcp"},
      {"telnet://h:1", EndpointError::UnknownScheme, "telnet"},
      {"rfc2217s://h:1", EndpointError::UnknownScheme, "rfc2217s"},
      {" socket://h:1", EndpointError::UnknownScheme, " socket"},
      {"://h:1", EndpointError::UnknownScheme, ""},
      {"rfc2217:/h:1", EndpointError::UnknownScheme, "rfc2217:/h:1"},
      {"/dev/ttyUSB0", EndpointError::UnknownScheme, "/dev/ttyUSB0"},
      {"socket://", EndpointError::NoHost, ""},
      {"socket://:4001", EndpointError::NoHost, ""},
      {"socket://[]:4001", EndpointError::NoHost, "[]"},
      {"socket://ho st:1", EndpointError::BadHost, "ho st"},
      {"socket://user@h:1", EndpointError::BadHost, "user@h"},
      {"socket://h%eth0:1", EndpointError::BadHost, "h%eth0"},
      {"socket://h]:1", EndpointError::BadHost, "h]"},
      {"socket://hôte:1", EndpointError::BadHost, "hôte"},
      {"socket://" + tooLong + ":1", EndpointError::BadHost, tooLong},
      // Digits and dots are an address or nothing; a leading zero may be octal elsewhere.
      {"socket://256.1.1.1:1", EndpointError::BadHost, "256.1.1.1"},
      {"socket://010.0.0.1:1", EndpointError::BadHost, "010.0.0.1"},
      {"socket://127.1:1", EndpointError::BadHost, "127.1"},
      {"socket://1.2.3.4.5:1", EndpointError::BadHost, "1.2.3.4.5"},
      {"socket://1.2.3.:1", EndpointError::BadHost, "1.2.3."},
      {"socket://12345:1", EndpointError::BadHost, "12345"},
      // An IPv6 address needs its brackets.
      {"socket://::1:4001", EndpointError::BadHost, "::1:4001"},
      {"socket://fe80::1:4001", EndpointError::BadHost, "fe80::1:4001"},
      {"socket://h:1:2", EndpointError::BadHost, "h:1:2"},
      {"socket://[::1:4001", EndpointError::BadHost, "[::1:4001"},
      {"socket://[127.0.0.1]:1", EndpointError::BadHost, "[127.0.0.1]"},
      {"socket://[localhost]:1", EndpointError::BadHost, "[localhost]"},
      {"socket://[1:2:3:4:5:6:7:8:9]:1", EndpointError::BadHost, "[1:2:3:4:5:6:7:8:9]"},
      {"socket://[1:2:3:4:5:6:7]:1", EndpointError::BadHost, "[1:2:3:4:5:6:7]"},
      {"socket://[1:2:3:4:5:6:7:8::]:1", EndpointError::BadHost, "[1:2:3:4:5:6:7:8::]"},
      {"socket://[1::2::3]:1", EndpointError::BadHost, "[1::2::3]"},
      {"socket://[:::]:1", EndpointError::BadHost, "[:::]"},
      {"socket://[:1::2]:1", EndpointError::BadHost, "[:1::2]"},
      {"socket://[1::2:]:1", EndpointError::BadHost, "[1::2:]"},
      {"socket://[12345::1]:1", EndpointError::BadHost, "[12345::1]"},
      {"socket://[::g]:1", EndpointError::BadHost, "[::g]"},
      {"socket://[::1.2.3]:1", EndpointError::BadHost, "[::1.2.3]"},
      {"socket://[1:2:3:4:5:6:7:1.2.3.4]:1", EndpointError::BadHost, "[1:2:3:4:5:6:7:1.2.3.4]"},
      {"socket://[fe80::1%]:1", EndpointError::BadHost, "[fe80::1%]"},
      {"socket://[fe80::1%et h]:1", EndpointError::BadHost, "[fe80::1%et h]"},
      {"socket://[%eth0]:1", EndpointError::BadHost, "[%eth0]"},
      {"socket://h", EndpointError::NoPort, "h"},
      {"socket://h:", EndpointError::NoPort, "h"},
      {"socket://h/x:1", EndpointError::NoPort, "h"},
      {"socket://h:/1", EndpointError::NoPort, "h"},
      {"socket://[::1]", EndpointError::NoPort, "[::1]"},
      {"socket://[::1]4001", EndpointError::NoPort, "[::1]"},
      {"rfc2217://h:70000", EndpointError::BadPort, "70000"},
      {"socket://h:0", EndpointError::BadPort, "0"},
      {"socket://h:65536", EndpointError::BadPort, "65536"},
      {"socket://h:4294967297", EndpointError::BadPort, "4294967297"},  // 2^32 + 1 must not wrap to 1
      {"socket://h:99999999999999999999999", EndpointError::BadPort, "99999999999999999999999"},
      {"socket://h:-1", EndpointError::BadPort, "-1"},
      {"socket://h:+1", EndpointError::BadPort, "+1"},
      {"socket://h:0x10", EndpointError::BadPort, "0x10"},
      {"socket://h:4001x", EndpointError::BadPort, "4001x"},
      {"socket://[::1]:4001:5", EndpointError::BadPort, "4001:5"},
      {"socket://h:4001/", EndpointError::Trailing, "/"},
      {"socket://h:4001?logging=debug", EndpointError::Trailing, "?logging=debug"},
      {"socket://h:4001#x", EndpointError::Trailing, "#x"},
      {"socket://h:4001 ", EndpointError::Trailing, " "},
      {"socket://h:4001\n", EndpointError::Trailing, "\n"},
      {"socket://h:1 x:2", EndpointError::Trailing, " x:2"},
      {"socket://[::1]:4001/x", EndpointError::Trailing, "/x"},
      {std::string("socket://h:1\0", 13), EndpointError::BadPort, std::string("1\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const network::ParsedEndpoint parsed = network::parseEndpoint(c.name);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.part, c.part);
    EXPECT_FALSE(parsed.endpoint);
  }
}

// Whatever holds "://" is an endpoint to refuse, never a file to open.
TEST(Endpoint, NamesAnEndpoint) {
  for (const char* name : {"tcp://x:1", "socket://", "://", "a/b://c", "rfc2217://h:1"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(network::namesEndpoint(name));
  }
  for (const char* name : {"/dev/ttyUSB0", "COM3", "usb:A1B2", "rfc2217:/h:1", "socket:h:1", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(network::namesEndpoint(name));
  }
}

TEST(EndpointResolve, AddressesAreTakenAsTheyAre) {
  struct Case { const char* name; int family; std::string text; };
  const Case cases[] = {
      {"socket://127.0.0.1:4001", AF_INET, "127.0.0.1:4001"},
      {"socket://[::1]:4001", AF_INET6, "[::1]:4001"},
      {"socket://[0:0::1]:4001", AF_INET6, "[::1]:4001"},
      // The zone is kept, by its interface's name.
      {"socket://[fe80::1%lo]:4001", AF_INET6, "[fe80::1%lo]:4001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No resolver is asked, so nothing is waited for: no time at all is enough.
    const network::Resolution resolution = network::resolve(endpointOf(c.name), 0ms);
    ASSERT_EQ(resolution.error, ResolveError::None) << resolution.why;
    ASSERT_EQ(textsOf(resolution), std::vector<std::string>{c.text});
    const network::Address& address = resolution.addresses.front();
    EXPECT_EQ(address.family, c.family);
    if (c.family == AF_INET) {
      sockaddr_in in{};
      ASSERT_EQ(address.sockaddr.size(), sizeof in);
      std::memcpy(&in, address.sockaddr.data(), sizeof in);
      EXPECT_EQ(in.sin_family, AF_INET);
      EXPECT_EQ(ntohs(in.sin_port), 4001);
      EXPECT_EQ(ntohl(in.sin_addr.s_addr), INADDR_LOOPBACK);
    } else {
      sockaddr_in6 in6{};
      ASSERT_EQ(address.sockaddr.size(), sizeof in6);
      std::memcpy(&in6, address.sockaddr.data(), sizeof in6);
      EXPECT_EQ(in6.sin6_family, AF_INET6);
      EXPECT_EQ(ntohs(in6.sin6_port), 4001);
    }
  }
}

TEST(EndpointResolve, NamesAreLookedUp) {
  const network::Resolution local = network::resolve(endpointOf("rfc2217://localhost:4001"), kGenerous);
  ASSERT_EQ(local.error, ResolveError::None) << local.why;
  const std::vector<std::string> texts = textsOf(local);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "127.0.0.1:4001"), texts.end()) << ::testing::PrintToString(texts);
  for (const std::string& text : texts) EXPECT_TRUE(text.ends_with(":4001")) << text;

  // .invalid never resolves (RFC 6761).
  const network::Resolution missing = network::resolve(endpointOf("socket://no-such-host.invalid:4001"), kGenerous);
  EXPECT_EQ(missing.error, ResolveError::NotFound) << missing.why;
  EXPECT_FALSE(missing.why.empty());
  EXPECT_TRUE(missing.addresses.empty());
}

namespace {

// In a mount namespace of its own, the resolver is sent to a name server on
// a socket that reads and never answers. Runs in a child: says what it found.
std::string lookUpWithASilentServer() {
  constexpr const char* kServer = "127.53.0.1";
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  // The bind mounts stay in this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mount private: ") + std::strerror(errno);
  char folder[] = "/tmp/endpoint-test-XXXXXX";
  if (!::mkdtemp(folder)) return std::string("mkdtemp: ") + std::strerror(errno);
  // Thirty seconds a try: a caller held by the lookup is held far beyond the bound.
  const std::pair<const char*, std::string> files[] = {
      {"/etc/resolv.conf", std::string("nameserver ") + kServer + "\noptions timeout:30 attempts:1\n"},
      {"/etc/nsswitch.conf", "hosts: files dns\n"},
      {"/etc/hosts", "127.0.0.1 localhost\n"},
  };
  std::string failure;
  for (const auto& [target, text] : files) {
    const std::string own = std::string(folder) + "/" + std::filesystem::path(target).filename().string();
    std::ofstream(own) << text;
    if (failure.empty() && ::mount(own.c_str(), target, nullptr, MS_BIND, nullptr) != 0)
      failure = std::string("bind mount on ") + target + ": " + std::strerror(errno);
  }
  std::filesystem::remove_all(folder);
  if (!failure.empty()) return failure;

  const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  ::inet_pton(AF_INET, kServer, &at.sin_addr);
  if (::bind(server, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
    return std::string("bind ") + kServer + ":53: " + std::strerror(errno);

  const auto start = std::chrono::steady_clock::now();
  const network::Resolution resolution = network::resolve(endpointOf("socket://some.name.example:4001"), 1500ms);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  char query[512];
  const bool asked = ::recv(server, query, sizeof query, MSG_DONTWAIT) > 0;
  return std::string(resolution.error == ResolveError::TimedOut ? "timed out" : "not timed out: " + resolution.why) +
         (asked ? "" : ", the server was never asked") + " after " + std::to_string(ms.count()) + " ms";
}

}  // namespace

TEST(EndpointResolve, AResolverThatNeverAnswersDoesNotHoldTheCaller) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    const std::string found = lookUpWithASilentServer();
    (void)!::write(report[1], found.data(), found.size());
    ::_exit(0);  // the lookup's thread still waits: no destructors, no test output
  }
  ::close(report[1]);
  std::string found;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) found.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;

  ASSERT_TRUE(found.starts_with("timed out after ")) << found;
  const long ms = std::stol(found.substr(std::strlen("timed out after ")));
  EXPECT_GE(ms, 1500) << found;
  EXPECT_LT(ms, 4000) << found;
}

// Endpoints are one when they share an address and port; a name that did not
// resolve is compared by its text.
TEST(Endpoint, SameEndpoint) {
  struct Side { const char* name; network::Resolution addresses; };
  struct Case { Side a, b; bool same; };
  const Case cases[] = {
      {{"socket://localhost:4001", addresses({"[::1]:4001", "127.0.0.1:4001"})},
       {"rfc2217://127.0.0.1:4001", addresses({"127.0.0.1:4001"})}, true},
      {{"socket://localhost:4001", addresses({"[::1]:4001", "127.0.0.1:4001"})},
       {"socket://[::1]:4001", addresses({"[::1]:4001"})}, true},
      {{"socket://a.lan:4001", addresses({"192.0.2.1:4001"})},
       {"socket://b.lan:4001", addresses({"192.0.2.1:4001"})}, true},
      {{"socket://a.lan:4001", addresses({"192.0.2.1:4001"})},
       {"socket://a.lan:4002", addresses({"192.0.2.1:4002"})}, false},
      {{"socket://a.lan:4001", addresses({"192.0.2.1:4001"})},
       {"socket://b.lan:4001", addresses({"192.0.2.2:4001"})}, false},
      {{"socket://[fe80::1%eth0]:4001", addresses({"[fe80::1%eth0]:4001"})},
       {"socket://[fe80::1%eth1]:4001", addresses({"[fe80::1%eth1]:4001"})}, false},
      // Not resolved: the host's text, case aside, and the port.
      {{"socket://Gone.Example:4001", addresses({})}, {"rfc2217://gone.example:4001", addresses({})}, true},
      {{"socket://gone.example:4001", addresses({})}, {"socket://gone.example:4002", addresses({})}, false},
      {{"socket://gone.example:4001", addresses({})}, {"socket://other.example:4001", addresses({})}, false},
      {{"socket://gone.example:4001", addresses({})}, {"socket://192.0.2.1:4001", addresses({"192.0.2.1:4001"})},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.name) + " vs " + c.b.name);
    const network::Endpoint a = endpointOf(c.a.name), b = endpointOf(c.b.name);
    EXPECT_EQ(network::sameEndpoint(a, c.a.addresses, b, c.b.addresses), c.same);
    EXPECT_EQ(network::sameEndpoint(b, c.b.addresses, a, c.a.addresses), c.same);
    EXPECT_TRUE(network::sameEndpoint(a, c.a.addresses, a, c.a.addresses));
  }
}

TEST(Endpoint, KeyOfAnEndpoint) {
  const std::string longName = std::string(240, 'a') + ".lan";
  struct Case { std::string name; network::Resolution addresses; std::string key; };
  const Case cases[] = {
      {"socket://127.0.0.1:4001", addresses({"127.0.0.1:4001"}), "net-127.0.0.1-4001"},
      {"rfc2217://localhost:4001", addresses({"[::1]:4001", "127.0.0.1:4001"}), "net-127.0.0.1-4001"},
      {"socket://dual.lan:4001", addresses({"[2001:db8::5]:4001", "192.0.2.5:4001", "192.0.2.6:4001"}),
       "net-192.0.2.5-4001"},
      {"socket://[::1]:4001", addresses({"[::1]:4001"}), "net-v6-__1-4001"},
      {"socket://[fe80::1%eth0]:4001", addresses({"[fe80::1%eth0]:4001"}), "net-v6-fe80__1-eth0-4001"},
      {"socket://v6.lan:4001", addresses({"[2001:db8::5]:4001", "[2001:db8::6]:4001"}), "net-v6-2001_db8__5-4001"},
      {"socket://Gone.Example:4001", addresses({}), "net-name-gone.example-4001"},
      {"socket://[FE80::1%NoSuch0]:4001", addresses({}), "net-name-fe80__1-nosuch0-4001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(network::endpointKey(endpointOf(c.name.c_str()), c.addresses), c.key);
  }

  // A key stays short enough for a file name, and long names keep apart.
  const std::string a = network::endpointKey(endpointOf(("socket://" + longName + ":1").c_str()), addresses({}));
  const std::string b = network::endpointKey(endpointOf(("socket://b" + longName + ":1").c_str()), addresses({}));
  for (const std::string& key : {a, b}) {
    SCOPED_TRACE(key);
    EXPECT_LE(key.size(), 100u);
    EXPECT_TRUE(key.starts_with("net-") && key.ends_with("-1"));
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._-"), std::string::npos);
  }
  EXPECT_NE(a, b);
}

// What the lock and the check against an endpoint named twice see on this computer.
TEST(EndpointResolve, OneEndpointByNameAndByAddress) {
  const network::Endpoint byName = endpointOf("socket://localhost:4001");
  const network::Endpoint byAddress = endpointOf("rfc2217://127.0.0.1:4001");
  const network::Endpoint otherPort = endpointOf("socket://127.0.0.1:4002");
  const network::Resolution name = network::resolve(byName, kGenerous);
  const network::Resolution address = network::resolve(byAddress, kGenerous);
  const network::Resolution other = network::resolve(otherPort, kGenerous);
  ASSERT_EQ(name.error, ResolveError::None) << name.why;
  EXPECT_TRUE(network::sameEndpoint(byName, name, byAddress, address));
  EXPECT_EQ(network::endpointKey(byName, name), network::endpointKey(byAddress, address));
  EXPECT_EQ(network::endpointKey(byAddress, address), "net-127.0.0.1-4001");
  EXPECT_FALSE(network::sameEndpoint(byName, name, otherPort, other));
  EXPECT_NE(network::endpointKey(byName, name), network::endpointKey(otherPort, other));
}
