// mmsctl against device servers that misbehave: a server of the test's own
// that negotiates without end, floods, never answers or confirms other
// settings; an interrupt at each stage of a network session; a slow network
// (a delaying proxy) in front of the real ser2net.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>

#include <random>

#include "delay_proxy.h"
#include "hostile_server.h"
#include "mmsctl_network_fixture.h"

using namespace mmsctl_tests;
using namespace std::chrono_literals;
namespace telnet = support::telnet;

namespace {

// Generous for a loaded machine: the longest session here owes two reply
// waits of 2 s and a pause.
constexpr double kBoundedMs = 10000;
// mmsctl holds about 6 MiB at most; what a flood brings in must not stay.
constexpr long kMemoryKb = 32 * 1024;
// A trace line per command and per wait, each wait's bytes at most 64 KiB,
// escaped at most four to a byte.
constexpr std::size_t kTraceBytes = 2 * 1024 * 1024;

const char kNotConfirmed[] = "did not confirm 9600 8N1";
const char kSocketLine[] = "must already be set to 9600 8N1";

// What the client sent the instrument through a hostile server.
struct Heard {
  std::mutex mutex;
  std::string bytes;
  std::atomic<int> connections{0};
  void add(const std::string& more) {
    std::lock_guard lock(mutex);
    bytes += more;
  }
  std::string text() {
    std::lock_guard lock(mutex);
    return bytes;
  }
};

// Reads what the client sends until it goes (its instrument bytes kept,
// through the COM port option where there is one, answered or not).
void listenOnly(support::Peer& peer, Heard& heard, telnet::ComPortServer* comPort, bool answer = true) {
  while (auto got = peer.receive(100ms)) {
    if (!comPort) {
      heard.add(*got);
      continue;
    }
    std::string data;
    const std::string answers = comPort->take(*got, data);
    heard.add(data);
    if (answer && !answers.empty() && !peer.send(answers)) return;
  }
}

// Until the client's settings are answered; false when it went first.
bool confirmSettings(support::Peer& peer, Heard& heard, telnet::ComPortServer& comPort) {
  while (!comPort.settingsAnswered()) {
    const auto got = peer.receive(100ms);
    if (!got) return false;
    std::string data;
    const std::string answers = comPort.take(*got, data);
    heard.add(data);
    if (!answers.empty() && !peer.send(answers)) return false;
  }
  return true;
}

// Every byte value, a line end and zero bytes among them.
std::string floodBytes() {
  std::string bytes(64 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

// Sent again and again as fast as the client takes it, so that there is
// always more to read. A deaf server never reads what the client answers: the
// client's answers back up until its sends stall.
void repeatForever(support::Peer& peer, const std::string& bytes, bool deaf = false) {
  while (peer.send(bytes, deaf)) {
  }
}

std::string iac(std::initializer_list<unsigned char> bytes) {
  std::string out(1, static_cast<char>(telnet::kIac));
  for (unsigned char b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Random option commands (never the COM port option's) and whole
// subnegotiations of other options.
std::string endlessNegotiation() {
  std::mt19937 random(2217);
  std::string bytes;
  while (bytes.size() < 256 * 1024) {
    const auto option = static_cast<unsigned char>(random() % 256);
    if (option == telnet::kComPort) continue;
    if (random() % 8 == 0) {
      bytes += iac({telnet::kSb, option});
      bytes += std::string(random() % 200, static_cast<char>('a' + random() % 26));
      bytes += iac({telnet::kSe});
    } else {
      bytes += iac({static_cast<unsigned char>(telnet::kWill + random() % 4), option});
    }
  }
  return bytes;
}

// The COM port option's notices (line and modem state, flow suspended and
// resumed), none of them a confirmation, whole or cut short by an option
// turned on and off again, which the client answers each time.
std::string endlessSubnegotiations() {
  const std::string filler(200, '\x25');
  std::string bytes;
  while (bytes.size() < 256 * 1024) {
    for (unsigned char code : std::initializer_list<unsigned char>{106, 107, 111, 112})
      bytes += telnet::comPort(code, "\x10\xff");
    bytes += iac({telnet::kSb, telnet::kComPort, 107}) + filler;
    for (unsigned char option = 1; option < 30; ++option)
      bytes += iac({telnet::kWill, option}) + iac({telnet::kWont, option});
  }
  return bytes;
}

// A COM port subnegotiation that never ends.
void subnegotiateWithoutEnd(support::Peer& peer) {
  std::string filler(256 * 1024, '\x25');
  filler[100] = filler[101] = static_cast<char>(telnet::kIac);  // a doubled IAC belongs to the value
  if (peer.send(iac({telnet::kSb, telnet::kComPort, 101}))) repeatForever(peer, filler);
}

struct HostileCase {
  const char* name;
  const char* scheme;
  std::function<void(support::Peer&, Heard&)> behaviour;
  int exit;
  const char* says;
  bool nothingSent;  // the line was never set: not one byte for the instrument
};

class HostileServers : public MmsctlTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServers, EndWithinBoundedTimeAndMemory) {
  const HostileCase& c = GetParam();
  Heard heard;
  support::HostileServer server([&](support::Peer& peer) { c.behaviour(peer, heard); });
  ASSERT_TRUE(server.error().empty()) << server.error();
  const Result r = run({"show", "--port", server.at(c.scheme), "--lang", "en", "--trace"});
  EXPECT_EQ(r.exit, c.exit) << r.err.substr(0, 2000);
  EXPECT_LT(r.ms, kBoundedMs);
  EXPECT_LT(r.maxRssKb, kMemoryKb);
  EXPECT_LT(r.err.size(), kTraceBytes);
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 2000);
  if (c.nothingSent) {
    EXPECT_EQ(heard.text(), "");
  }
  RecordProperty("ms", std::to_string(static_cast<long>(r.ms)));
  RecordProperty("max_rss_kb", std::to_string(r.maxRssKb));
  std::printf("[ %s ] %.0f ms, max RSS %ld KiB, %zu bytes on standard error\n", c.name, r.ms, r.maxRssKb,
              r.err.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileServers,
    ::testing::Values(
        HostileCase{"NegotiatesForever", "rfc2217",
                    [](support::Peer& p, Heard&) { repeatForever(p, endlessNegotiation(), true); }, 3, kNotConfirmed,
                    true},
        HostileCase{"SubnegotiatesForever", "rfc2217",
                    [](support::Peer& p, Heard&) { repeatForever(p, endlessSubnegotiations(), true); }, 3,
                    kNotConfirmed, true},
        HostileCase{"SubnegotiatesWithoutEnd", "rfc2217", [](support::Peer& p, Heard&) { subnegotiateWithoutEnd(p); },
                    3, kNotConfirmed, true},
        HostileCase{"FloodsRaw", "socket", [](support::Peer& p, Heard&) { repeatForever(p, floodBytes()); }, 1,
                    kSocketLine, false},
        HostileCase{"FloodsOnceConfirmed", "rfc2217",
                    [](support::Peer& p, Heard& heard) {
                      telnet::ComPortServer comPort;
                      if (confirmSettings(p, heard, comPort)) repeatForever(p, telnet::escaped(floodBytes()));
                    },
                    1, "does not answer", false},
        HostileCase{"FloodsUnconfirmed", "rfc2217",
                    [](support::Peer& p, Heard&) { repeatForever(p, telnet::escaped(floodBytes())); }, 3,
                    kNotConfirmed, true},
        HostileCase{"TurnsAwayThenFloods", "socket",
                    [](support::Peer& p, Heard& heard) {
                      if (heard.connections++ > 0) repeatForever(p, floodBytes());
                    },
                    1, kSocketLine, false},
        HostileCase{"NeverAnswersRaw", "socket", [](support::Peer& p, Heard& heard) { listenOnly(p, heard, nullptr); },
                    1, kSocketLine, false},
        HostileCase{"NeverConfirms", "rfc2217",
                    [](support::Peer& p, Heard& heard) {
                      telnet::ComPortServer comPort;
                      listenOnly(p, heard, &comPort, false);
                    },
                    3, kNotConfirmed, true},
        HostileCase{"ConfirmsOtherSettings", "rfc2217",
                    [](support::Peer& p, Heard& heard) {
                      telnet::ComPortServer comPort(19200);
                      listenOnly(p, heard, &comPort);
                    },
                    3, kNotConfirmed, true},
        HostileCase{"RefusesTheComPortOption", "rfc2217",
                    [](support::Peer& p, Heard& heard) {
                      telnet::ComPortServer comPort({}, true);
                      listenOnly(p, heard, &comPort);
                    },
                    3, kNotConfirmed, true}),
    [](const auto& named) { return std::string(named.param.name); });

// A server whose listen queue is full: the handshake gets no answer at all.
TEST(HostileServer, ThatNeverAcceptsIsUnreachableWithinTheConnectTime) {
  support::HostileServer server([](support::Peer&) {}, false);
  ASSERT_TRUE(server.error().empty()) << server.error();
  const Result r = run({"show", "--port", server.at("socket"), "--lang", "en"});
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_NE(r.err.find("cannot reach 127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_GE(r.ms, 4000);
  EXPECT_LT(r.ms, kBoundedMs);
}

// The simulated instrument behind a Telnet server of the test's own, which
// sends each byte of the instrument's replies in a segment of its own (a
// doubled 0xFF split between two).
void bridgeToInstrument(support::Peer& peer, const std::string& device) {
  const int line = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line < 0) return;
  termios t{};
  ::tcgetattr(line, &t);
  ::cfmakeraw(&t);
  ::cfsetspeed(&t, B9600);
  ::tcsetattr(line, TCSANOW, &t);
  telnet::ComPortServer comPort;
  while (!peer.stopped()) {
    pollfd p[2] = {{peer.fd(), POLLIN, 0}, {line, POLLIN, 0}};
    if (::poll(p, 2, 50) <= 0) continue;
    if (p[0].revents) {
      const auto got = peer.receive(0ms);
      if (!got) break;
      std::string data;
      const std::string answers = comPort.take(*got, data);
      if (!answers.empty() && !peer.send(answers)) break;
      if (!data.empty() && ::write(line, data.data(), data.size()) < 0) break;
    }
    if (p[1].revents) {
      char buffer[256];
      const ssize_t n = ::read(line, buffer, sizeof buffer);
      if (n <= 0) continue;
      for (char b : telnet::escaped(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        if (!peer.send(std::string_view(&b, 1))) break;
        std::this_thread::sleep_for(1ms);
      }
    }
  }
  ::close(line);
}

class HostileServerInstrument : public MmsctlTest {};

TEST_F(HostileServerInstrument, ARepliesDoubledIacArrivesSingleEvenWhenSplit) {
  instrument->setVersionText("MMS-\xff\xff\xfe-V1\xff\r\n");
  const Result local = run({"show", "--port", port(), "--json"});
  ASSERT_EQ(local.exit, 0) << local.err;
  support::HostileServer server([&](support::Peer& peer) { bridgeToInstrument(peer, port()); });
  ASSERT_TRUE(server.error().empty()) << server.error();
  const Result r = run({"show", "--port", server.at("rfc2217"), "--json"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, local.out);
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWorking, kSetup, kVersion,
                                                              kQuery, kWorking}));
}

// An interrupt while the client still connects or waits for the server: the
// session ends at once, nothing owed.
struct EarlyInterrupt {
  const char* name;
  const char* scheme;
  bool accepting;
};

class InterruptedEarly : public ::testing::TestWithParam<EarlyInterrupt> {};

TEST_P(InterruptedEarly, EndsAtOnceWithNothingSent) {
  const EarlyInterrupt& c = GetParam();
  Heard heard;
  support::HostileServer server(
      [&](support::Peer& peer) {
        telnet::ComPortServer comPort;
        listenOnly(peer, heard, std::string(c.scheme) == "rfc2217" ? &comPort : nullptr, false);
      },
      c.accepting);
  ASSERT_TRUE(server.error().empty()) << server.error();
  std::chrono::steady_clock::time_point sentAt;
  const Result r = run({"show", "--port", server.at(c.scheme), "--lang", "en"}, [&](pid_t pid) {
    std::this_thread::sleep_for(c.accepting ? 0ms : 500ms);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (c.accepting && server.accepted() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.accepted(), c.accepting ? 1 : 0);
    std::this_thread::sleep_for(300ms);
    sentAt = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
  });
  const auto afterInterrupt = std::chrono::steady_clock::now() - sentAt;
  EXPECT_EQ(r.exit, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_LT(afterInterrupt, 3s);
  EXPECT_EQ(heard.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Stages, InterruptedEarly,
                         ::testing::Values(EarlyInterrupt{"rfc2217_Connecting", "rfc2217", false},
                                           EarlyInterrupt{"socket_Connecting", "socket", false},
                                           EarlyInterrupt{"rfc2217_AwaitingConfirmation", "rfc2217", true}),
                         [](const auto& named) { return std::string(named.param.name); });

// An interrupt once the setup command is on the line and unanswered: the
// working-mode command goes out first (to a server that answers neither).
TEST(InterruptedSession, SendsWorkingModeToASilentServerFirst) {
  for (const char* scheme : {"rfc2217", "socket"}) {
    SCOPED_TRACE(scheme);
    Heard heard;
    const bool rfc2217 = std::string(scheme) == "rfc2217";
    support::HostileServer server([&](support::Peer& peer) {
      telnet::ComPortServer comPort;
      listenOnly(peer, heard, rfc2217 ? &comPort : nullptr);
    });
    ASSERT_TRUE(server.error().empty()) << server.error();
    std::chrono::steady_clock::time_point sentAt;
    const Result r = run({"show", "--port", server.at(scheme), "--lang", "en"}, [&](pid_t pid) {
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (heard.text().find(kSetup) == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
      EXPECT_EQ(heard.text(), kSetup);
      sentAt = std::chrono::steady_clock::now();
      kill(pid, SIGINT);
    });
    const auto afterInterrupt = std::chrono::steady_clock::now() - sentAt;
    EXPECT_EQ(r.exit, 130) << r.err;
    EXPECT_EQ(heard.text(), std::string(kSetup) + kWorking);
    // The working-mode command's own wait, and its pause.
    EXPECT_LT(afterInterrupt, 8s);
    EXPECT_NE(r.err.find("working-mode command got no answer"), std::string::npos) << r.err;
  }
}

// Through the real device server, once setup was answered: working mode
// first, then 130.
TEST_F(Ser2netTest, AnInterruptAfterSetupWasAnsweredSendsWorkingModeThroughEitherScheme) {
  instrument->setReplyDelay(300ms);
  for (const std::string scheme : {"rfc2217", "socket"}) {
    SCOPED_TRACE(scheme);
    instrument->clearRecord();
    std::chrono::steady_clock::time_point sentAt;
    const Result r = run({"show", "--port", "socket" == scheme ? server->socket() : server->rfc2217(), "--lang", "en"},
                         [&](pid_t pid) {
                           ASSERT_TRUE(instrument->waitUntil(
                               [&] { return instrument->commands().size() >= 2 && instrument->inSetupState(); }, 10s));
                           sentAt = std::chrono::steady_clock::now();
                           kill(pid, SIGINT);
                         });
    EXPECT_EQ(r.exit, 130) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - sentAt, 8s);
    const auto commands = instrument->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), kWorking);
    EXPECT_FALSE(instrument->inSetupState());
    EXPECT_NE(r.err.find("the instrument is back in working mode"), std::string::npos) << r.err;
  }
}

// A slow network: each way 100 ms ± 10 ms per segment, the instrument's
// bytes spaced as at 9600 baud (a reply reaches the server in pieces).
// Measured limits: jitter up to about ±35 ms keeps replies whole (two pieces
// of one reply then arrive less than the 80 ms quiet gap apart), and a delay
// up to about 900 ms each way fits the 2 s reply wait; this point stays well
// inside both on a loaded machine.
TEST_F(Ser2netTest, SessionsStayWholeOverASlowNetwork) {
  instrument->setPaced(true);
  const fs::path changed = write("changed.json", changedProfile());
  for (const std::string scheme : {"rfc2217", "socket"}) {
    SCOPED_TRACE(scheme);
    support::DelayProxy proxy(serverPort(scheme), 100ms, 10ms, 9600);
    ASSERT_TRUE(proxy.error().empty()) << proxy.error();
    const Result shown = run({"show", "--port", proxy.at(scheme), "--lang", "en"});
    EXPECT_EQ(shown.exit, 0) << shown.err;
    const Result applied = run({"apply", "--port", proxy.at(scheme), "--lang", "en", changed.string()});
    EXPECT_EQ(applied.exit, 0) << applied.err;
    // Back to the default set for the next scheme.
    const Result back = run({"apply", "--port", proxy.at(scheme), "--lang", "en", write("d.json", kDefaultProfile).string()});
    EXPECT_EQ(back.exit, 0) << back.err;
  }
}

}  // namespace
