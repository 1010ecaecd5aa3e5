// mmsctl station with its units behind a real device server: ser2net in front
// of the simulated instrument's pseudo-terminal, reached by rfc2217:// and
// socket:// on 127.0.0.1. A server that is not there yet, or that another
// client holds, is waited for as a port that is not plugged in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "mmsctl_station_fixture.h"
#include "ser2net_server.h"

using namespace mmsctl_tests;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

constexpr const char* kNoPort = "waiting for the port to be connected";

std::vector<Json> unitsIn(const std::string& out) {
  std::vector<Json> units;
  for (const std::string& line : linesIn(out)) units.push_back(Json::parse(line));
  return units;
}

// A connection of another client to this port of 127.0.0.1, held until closed.
class OtherClient {
 public:
  // Not inherited by mmsctl, which would hold it open.
  explicit OtherClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~OtherClient() { leave(); }
  bool connected() const { return connected_; }
  void leave() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The server is made with the fixture; each test starts it when it wants it there.
class NetworkStation : public MmsctlTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    MmsctlTest::SetUp();
    server = std::make_unique<support::Ser2net>(port(), dir);
  }
  void TearDown() override {
    server.reset();
    MmsctlTest::TearDown();
  }

  void startServer() {
    const std::string failed = server->start();
    ASSERT_TRUE(failed.empty()) << failed;
  }
  std::string at() const { return std::string(GetParam()) == "rfc2217" ? server->rfc2217() : server->socket(); }
  std::vector<std::string> station(std::vector<std::string> ports, std::vector<std::string> more) {
    std::vector<std::string> args{"station"};
    for (const std::string& p : ports) args.insert(args.end(), {"--port", p});
    args.push_back(write("changed.json", changedProfile()).string());
    args.insert(args.end(), {"--lang", "en"});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // One unit, configured through the server (its commands the last ones the
  // instrument got), and nothing said amiss.
  void expectOneUnitWritten(const Result& r, const std::string& shown) {
    EXPECT_EQ(r.exit, 0) << shown << "\nser2net: " << server->logText();
    const auto units = unitsIn(r.out);
    ASSERT_EQ(units.size(), 1u) << r.out;
    EXPECT_EQ(units[0]["unit"], 1);
    EXPECT_EQ(units[0]["port"], at());
    EXPECT_EQ(units[0]["status"], "written");
    const std::vector<std::string> unit{kSetup, kVersion, kQuery, kWrite, kQuery, kWorking};
    const auto commands = instrument->commands();
    ASSERT_GE(commands.size(), unit.size());
    EXPECT_EQ(std::vector<std::string>(commands.end() - static_cast<long>(unit.size()), commands.end()), unit);
    EXPECT_EQ(countOf(commands, kWrite), 1u);
    EXPECT_EQ(shown.find(at() + ": "), std::string::npos) << "a message about the port: " << shown;
  }

  std::unique_ptr<support::Ser2net> server;
};

enum class Leaves { Silent, Unplugged };

// Each unit goes as a unit on a local port does: silent once back in working
// mode, or unplugged from the server's serial port and another plugged in.
TEST_P(NetworkStation, TakesUnitAfterUnitAsOnALocalPort) {
  startServer();
  for (const Leaves leaves : {Leaves::Silent, Leaves::Unplugged}) {
    SCOPED_TRACE(leaves == Leaves::Silent ? "silent" : "unplugged");
    instrument->clearRecord();
    becomeUnit(*instrument, Unit::OnCue, "MMS-V1.23");
    Background line(station({at()}, {"--count", "2", "--json"}));
    ASSERT_TRUE(instrument->waitUntil([&] { return unitFinished(*instrument, 1); }, 30s)) << server->logText();
    if (leaves == Leaves::Unplugged) {
      // Once the station has the working-mode answer (it probes again at
      // once), not in the middle of that exchange.
      ASSERT_TRUE(instrument->waitUntil([&] { return sinceLastWorking(*instrument, kSetup) >= 1; }, 10s));
      instrument->vanish();
      std::this_thread::sleep_for(3s);  // a probe or more finds the server's port without its device
      instrument->comeBack();
    }
    awaitSilentProbe(*instrument);
    becomeUnit(*instrument, Unit::OnCue, "MMS-V2.00");
    const Result& r = line.finish();
    EXPECT_EQ(r.exit, 0) << r.err << "\nser2net: " << server->logText();
    const auto units = unitsIn(r.out);
    ASSERT_EQ(units.size(), 2u) << r.out;
    for (std::size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(units[i]["unit"], i + 1);
      EXPECT_EQ(units[i]["port"], at());
      EXPECT_EQ(units[i]["status"], "written");
      EXPECT_EQ(units[i]["changes"].size(), 3u);
    }
    EXPECT_EQ(units[0]["firmware"], "MMS-V1.23");
    EXPECT_EQ(units[1]["firmware"], "MMS-V2.00");
    EXPECT_EQ(countOf(instrument->commands(), kWrite), 2u);
    EXPECT_EQ(countOf(instrument->commands(), kVersion), 2u);
    EXPECT_FALSE(instrument->inSetupState());
    EXPECT_NE(r.err.find("units done: 2, failed: 0"), std::string::npos) << r.err;
  }
}

TEST_P(NetworkStation, WaitsForAServerNotYetRunning) {
  Terminal terminal;  // where the station shows what it waits for
  ASSERT_TRUE(terminal.ok());
  Background line(station({at()}, {"--count", "1", "--json"}), terminal.fd());
  EXPECT_TRUE(terminal.waitFor(kNoPort, 20s)) << "the station never missed the server";
  std::this_thread::sleep_for(3s);  // another probe or two finds nothing listening
  startServer();
  const Result& r = line.finish();
  expectOneUnitWritten(r, terminal.finish());
}

// The other client holds the raw accepter: the same accepter turns us away,
// the RFC 2217 one finds the serial port in use.
TEST_P(NetworkStation, WaitsWhileAnotherClientHoldsTheServersPort) {
  startServer();
  OtherClient other(server->socketPort());
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(instrument->waitUntil([&] { return instrument->isOpen(); }, 5s));
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  Background line(station({at()}, {"--count", "1", "--json"}), terminal.fd());
  EXPECT_TRUE(terminal.waitFor(kNoPort, 20s)) << "the station never said it waits";
  std::this_thread::sleep_for(5s);  // probes turned away, no failure
  EXPECT_TRUE(instrument->commands().empty());
  other.leave();
  const Result& r = line.finish();
  expectOneUnitWritten(r, terminal.finish());
}

// The server goes down in a probe's reply wait and comes back: the probe was
// unanswered, so no unit was there, and the next unit is one of its own.
TEST_P(NetworkStation, AServerRestartedWhileWaitingIsNoFailure) {
  startServer();
  instrument->setMode(sim::Mode::SetupOnCue);
  Background line(station({at()}, {"--count", "1", "--json"}));
  ASSERT_TRUE(instrument->waitUntil([&] { return instrument->commands().size() >= 1; }, 10s));
  std::this_thread::sleep_for(300ms);  // into the probe's reply wait
  server->stop(SIGKILL);
  std::this_thread::sleep_for(500ms);
  startServer();
  awaitSilentProbe(*instrument);
  becomeUnit(*instrument, Unit::OnCue, "MMS-V1.23");
  const Result& r = line.finish();
  expectOneUnitWritten(r, r.err);
}

// As on local ports: the setup command of a probe cut short is followed by
// working mode, and a server not there is no failure either.
TEST_P(NetworkStation, InterruptedWhileWaitingEndsWithNothingFailed) {
  startServer();
  instrument->setMode(sim::Mode::SetupOnCue);
  const std::string nobody = "socket://127.0.0.1:" + std::to_string(support::freeTcpPort());
  expectAWaitEndedByInterrupt(*instrument, {at(), nobody}, {write("changed.json", changedProfile()).string(), "--lang", "en"});
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, NetworkStation, ::testing::Values("rfc2217", "socket"),
                         [](const auto& scheme) { return std::string(scheme.param); });

}  // namespace
