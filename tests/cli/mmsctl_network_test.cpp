// mmsctl and an instrument behind a real device server: ser2net in front of
// the simulated instrument's pseudo-terminal, reached by rfc2217:// and
// socket:// on 127.0.0.1.
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include "mmsctl_network_fixture.h"

using namespace mmsctl_tests;
using namespace std::chrono_literals;

namespace {

// Public wrappers over write and dir, so that the Case lambdas, which get the fixture by reference
// from outside it, can make files in the test folder.
class NetworkTest : public Ser2netTest {
 public:
  fs::path file(const std::string& name, const std::string& content) const { return write(name, content); }
  fs::path folder() const { return dir; }

 protected:
  // What the instrument sees over the network is what it sees on a local
  // port: every command at least about 200 ms after the reply before it, all
  // of one session through one open of its line.
  static void expectOneOpenAndPauses(const sim::InstrumentSim& s) {
    // Walks the instrument's event record in order: a reply (Sent) stamps repliedAt, and only the
    // first command received after it is measured, then the stamp is cleared; a first command with
    // no reply before it is never measured.
    int opens = 0;
    std::int64_t repliedAt = -1;
    for (const auto& e : s.events()) {
      if (e.kind == Kind::Opened) ++opens;
      if (e.kind == Kind::Sent) repliedAt = e.tNs;
      if (e.kind == Kind::Received && repliedAt >= 0) {
        // Nanoseconds to milliseconds. For example, a reply sent at 1,000,000,000 ns followed by a
        // command at 1,180,000,000 ns gives 180 ms, which passes the 150 ms check.
        EXPECT_GE(static_cast<double>(e.tNs - repliedAt) / 1e6, 150.0) << "a command without its pause";
        repliedAt = -1;
      }
    }
    // A reconnect inside one run would show here as a second Opened event.
    EXPECT_EQ(opens, 1) << "one session, one connection";
  }

};

// Each command as on a local port, through both schemes.
struct Case {
  // Also the suffix of the generated test name, after the scheme.
  const char* name;
  // Builds the command line from the fixture and the endpoint URL, so file arguments land in this
  // test's own folder.
  std::function<std::vector<std::string>(NetworkTest&, const std::string& port)> args;
  int exit;
  // The exact sequence the instrument must receive, compared whole rather than as a subsequence.
  std::vector<std::string> commands;
};

class NetworkCommands : public NetworkTest,
                        public ::testing::WithParamInterface<std::tuple<const char*, Case>> {};

TEST_P(NetworkCommands, RunAsOnALocalPort) {
  // Each parameter pairs a scheme with a Case; endpoint turns the scheme into the matching ser2net
  // URL.
  const auto& [scheme, c] = GetParam();
  const std::string at = endpoint(scheme);
  // The Case's commands are compared after the run, so every sequence starts from a fresh
  // instrument record.
  const Result r = run(c.args(*this, at));
  EXPECT_EQ(r.exit, c.exit) << r.err << "\nser2net: " << server->logText();
  EXPECT_EQ(instrument->commands(), c.commands);
  expectOneOpenAndPauses(*instrument);
}

// A session that only reads: setup, version, query, then back to working mode.
const std::vector<std::string> kRead{kSetup, kVersion, kQuery, kWorking};
// A write is followed by a second query before working mode.
const std::vector<std::string> kWritten{kSetup, kVersion, kQuery, kWrite, kQuery, kWorking};

// Combine yields 2 × 6 = 12 tests, named, for example, "rfc2217_show" or "socket_station".
INSTANTIATE_TEST_SUITE_P(
    BothSchemes, NetworkCommands,
    ::testing::Combine(
        ::testing::Values("rfc2217", "socket"),
        ::testing::Values(
            Case{"show", [](NetworkTest&, const std::string& p) { return std::vector<std::string>{"show", "--port", p}; }, 0, kRead},
            Case{"set",
                 [](NetworkTest&, const std::string& p) {
                   return std::vector<std::string>{"set", "--port", p, "COM4.baud=19200", "COM4.parity=even", "timeout=1500"};
                 },
                 0, kWritten},
            Case{"save",
                 [](NetworkTest& fx, const std::string& p) {
                   return std::vector<std::string>{"save", "--port", p, (fx.folder() / "saved.json").string()};
                 },
                 0, kRead},
            Case{"apply",
                 [](NetworkTest& fx, const std::string& p) {
                   return std::vector<std::string>{"apply", "--port", p, fx.file("changed.json", changedProfile()).string()};
                 },
                 0, kWritten},
            Case{"diff",
                 [](NetworkTest& fx, const std::string& p) {
                   return std::vector<std::string>{"diff", "--port", p, fx.file("changed.json", changedProfile()).string()};
                 },
                 5, kRead},
            Case{"station",
                 [](NetworkTest& fx, const std::string& p) {
                   return std::vector<std::string>{"station", "--port", p,
                                                   fx.file("changed.json", changedProfile()).string(), "--count", "1"};
                 },
                 0, kWritten})),
    [](const auto& named) { return std::string(std::get<0>(named.param)) + "_" + std::get<1>(named.param).name; });

TEST_F(NetworkTest, ShowPrintsWhatALocalPortShows) {
  // On an RFC 2217 (Telnet) connection 0xFF is the IAC byte and is sent doubled, so matching the
  // local output shows that mmsctl undoes the doubling.
  instrument->setVersionText("MMS-\xff\xfe-V1\r\n");  // 0xFF is doubled on a Telnet connection
  const Result local = run({"show", "--port", port(), "--json"});
  ASSERT_EQ(local.exit, 0) << local.err;
  for (const std::string& at : {server->rfc2217(), server->socket()}) {
    const Result r = run({"show", "--port", at, "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // The local run is the reference; both network schemes must print it byte for byte.
    EXPECT_EQ(r.out, local.out) << at << "\nser2net: " << server->logText();
  }
}

// Another client holds the server's port: the server says so and closes.
TEST_F(NetworkTest, APortHeldByAnotherClientIsReportedWithTheServersWords) {
  // A raw client of the socket accepter, held open until the loop below is done.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(server->socketPort()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The instrument's line is open only once ser2net has handed the device to that client, so the
  // runs below are sure to find it taken.
  ASSERT_TRUE(instrument->waitUntil([&] { return instrument->isOpen(); }, 5s));
  struct Expect {
    std::string port, said;
  };
  // Each accepter refuses in its own words, and mmsctl must quote them.
  for (const Expect& e : {Expect{server->socket(), "Port already in use"},
                          Expect{server->rfc2217(), "Port's device already in use"}}) {
    const Result r = run({"show", "--port", e.port, "--lang", "en"});
    EXPECT_EQ(r.exit, 3) << r.err;
    EXPECT_NE(r.err.find("turned this connection away, saying \"" + e.said + "\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("another client holds its port"), std::string::npos) << r.err;
  }
  ::close(holder);
  // Neither refused run reached the instrument.
  EXPECT_TRUE(instrument->commands().empty());
}

TEST_F(NetworkTest, NothingListeningIsSaidWithWhatToCheck) {
  // A port nothing listens on, so the connection is refused at once; the 5000 ms bound shows
  // mmsctl does not retry until a timeout.
  const std::string nobody = "socket://127.0.0.1:" + std::to_string(support::freeTcpPort());
  const Result r = run({"show", "--port", nobody, "--lang", "en"});
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_NE(r.err.find("nothing accepts connections at 127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_LT(r.ms, 5000);
}

// The server goes down once the setup state is confirmed.
TEST_F(NetworkTest, AServerRestartedInTheSessionGetsTheWorkingModeOwed) {
  // Both schemes run on the same instrument; clearRecord keeps each pass's commands apart.
  for (const std::string scheme : {"rfc2217", "socket"}) {
    SCOPED_TRACE(scheme);
    instrument->clearRecord();
    // The callback runs alongside mmsctl: the server is killed only after the setup state is
    // confirmed, then restarted after 1 s so that mmsctl can reconnect.
    const Result r = run({"show", "--port", endpoint(scheme), "--lang", "en"}, [&](pid_t) {
      ASSERT_TRUE(instrument->waitUntil([&] { return !instrument->commands().empty() && instrument->inSetupState(); }, 10s));
      server->stop(SIGKILL);
      std::this_thread::sleep_for(1s);
      const std::string failed = server->start();
      ASSERT_TRUE(failed.empty()) << failed;
    });
    // The session still fails (exit 3), but the reconnect must still deliver working mode, the
    // last command the instrument got.
    EXPECT_EQ(r.exit, 3) << r.err;
    const auto commands = instrument->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), kSetup);
    EXPECT_EQ(commands.back(), kWorking);
    EXPECT_FALSE(instrument->inSetupState());
    EXPECT_NE(r.err.find("closed the connection during the session"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("connected again: the instrument is back in working mode"), std::string::npos) << r.err;
  }
}

// No restart here, so working mode can never be sent; the instrument is left in setup and the
// session must still end within 15000 ms.
TEST_F(NetworkTest, AServerGoneForGoodEndsTheSessionWithinFifteenSeconds) {
  const Result r = run({"show", "--port", server->rfc2217(), "--lang", "en"}, [&](pid_t) {
    ASSERT_TRUE(instrument->waitUntil([&] { return instrument->inSetupState(); }, 10s));
    server->stop(SIGKILL);
  });
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_LT(r.ms, 15000);
  EXPECT_TRUE(instrument->inSetupState());
  EXPECT_NE(r.err.find("the working-mode command could not be sent"), std::string::npos) << r.err;
}

TEST_F(NetworkTest, AnInterruptSendsWorkingModeFirst) {
  // The 400 ms reply delay keeps the session going long enough for SIGINT to land after two
  // commands, in the middle of it.
  instrument->setReplyDelay(400ms);
  const Result r = run({"show", "--port", server->rfc2217(), "--lang", "en"}, [&](pid_t pid) {
    awaitCommands(*instrument, 2, 10s);
    kill(pid, SIGINT);
  });
  // 130 is the usual 128 plus the number of SIGINT.
  EXPECT_EQ(r.exit, 130) << r.err;
  ASSERT_FALSE(instrument->commands().empty());
  EXPECT_EQ(instrument->commands().back(), kWorking);
  EXPECT_FALSE(instrument->inSetupState());
}

// Checks the endpoint text before anything is opened: an unknown scheme, a missing port, a port
// above 65535, an IPv6 address written with its colons unbracketed, and the same endpoint given
// twice.
TEST_F(NetworkTest, MalformedEndpointsAreRefusedBeforeAnythingIsOpened) {
  const std::string same = "socket://127.0.0.1:" + std::to_string(server->socketPort());
  const std::string alias = "rfc2217://localhost:" + std::to_string(server->socketPort());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "--port", "tcp://127.0.0.1:4001"},
        std::vector<std::string>{"show", "--port", "socket://127.0.0.1"},
        std::vector<std::string>{"show", "--port", "socket://127.0.0.1:70000"},
        std::vector<std::string>{"show", "--port", "rfc2217://fe80::1:4001"},
        std::vector<std::string>{"apply", "--port", same, "--port", alias, write("p.json", kDefaultProfile).string()}}) {
    const Result r = run(args);
    EXPECT_EQ(r.exit, 2) << args[2] << "\n" << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_TRUE(instrument->commands().empty());
  // The instrument must not have been opened or sent anything.
  EXPECT_EQ(instrument->openCount(), 0);
}

}  // namespace

namespace {

// One session per endpoint on this computer, whatever the scheme or the
// spelling of the host: a second mmsctl is refused at once.
TEST_F(NetworkTest, ASecondMmsctlOnTheSameEndpointIsRefusedAtOnce) {
  // The slow replies keep the first session open while the second one starts.
  instrument->setReplyDelay(300ms);
  Result first;
  std::thread firstRun([&] { first = run({"show", "--port", server->socket(), "--lang", "en"}); });
  // Once a command has arrived, the first run holds the endpoint.
  ASSERT_TRUE(instrument->waitUntil([&] { return !instrument->commands().empty(); }, 10s));
  // Another spelling and another scheme for the same port still count as the same endpoint.
  const std::string alias = "rfc2217://localhost:" + std::to_string(server->socketPort());
  const Result second = run({"show", "--port", alias, "--lang", "en"});
  firstRun.join();
  EXPECT_EQ(second.exit, 3) << second.err;
  EXPECT_NE(second.err.find(alias + ": the port is in use by another mmsctl"), std::string::npos) << second.err;
  // Under 1000 ms, so the refusal comes from mmsctl itself and not from waiting on the server.
  EXPECT_LT(second.ms, 1000) << "did not refuse at once";
  EXPECT_EQ(first.exit, 0) << first.err;
  // The refused run sent nothing: the instrument saw exactly one read session.
  EXPECT_EQ(instrument->commands(), kRead);
}

// The trace shows the instrument's bytes, never the Telnet negotiation, and
// 0xFF as the instrument sent it, not doubled.
TEST_F(NetworkTest, TraceShowsTheInstrumentsBytesOnly) {
  instrument->setVersionText("V\xff" "1\r\n");
  // Keeps each trace line from its first '<' or '>' onward, so only the direction and the bytes
  // are compared.
  const auto traced = [](const std::string& err) {
    std::vector<std::string> lines;
    for (const std::string& line : linesIn(err)) {
      const auto at = line.find_first_of("<>");
      if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
  };
  const Result local = run({"show", "--port", port(), "--trace"});
  ASSERT_EQ(local.exit, 0) << local.err;
  // The local trace is pinned to eight lines so that two empty traces cannot pass the comparison
  // below.
  ASSERT_EQ(traced(local.err).size(), 8u) << local.err;
  for (const std::string& at : {server->rfc2217(), server->socket()}) {
    const Result r = run({"show", "--port", at, "--trace"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(traced(r.err), traced(local.err)) << at;
  }
}

// A write recorded through a device server names the endpoint as the user
// wrote it, with no adapter, and history --port finds it by host and port.
TEST_F(NetworkTest, TheHistoryNamesTheEndpointAsWritten) {
  const Result r = run({"apply", "--port", server->rfc2217(), write("changed.json", changedProfile()).string()});
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto records = linesOf(history);
  ASSERT_EQ(records.size(), 1u);
  // The port is recorded exactly as typed, and the adapter field is null for a network endpoint.
  EXPECT_NE(records[0].find("\"port\":\"" + server->rfc2217() + "\""), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("\"adapter\":null"), std::string::npos) << records[0];
  EXPECT_EQ(linesIn(run({"history", "--port", server->rfc2217(), "--json"}).out).size(), 1u);
  EXPECT_EQ(linesIn(run({"history", "--port", "socket://127.0.0.1:" + std::to_string(server->rfc2217Port()), "--json"}).out).size(), 1u);
  // A different port on the same host finds nothing.
  EXPECT_EQ(linesIn(run({"history", "--port", server->socket(), "--json"}).out).size(), 0u);
  // Port 0 is refused as a malformed endpoint, exit 2.
  EXPECT_EQ(run({"history", "--port", "socket://127.0.0.1:0"}).exit, 2);
}

}  // namespace

namespace {

// A resolver that never answers holds mmsctl for the connect limit at most,
// however many endpoints name it: mmsctl runs in a mount namespace of its own
// whose resolver is a UDP socket of this test that reads and never replies.
TEST_F(MmsctlTest, ABlockedResolverHoldsNoCommandPastTheConnectLimit) {
  // Binding port 53 needs root; the socket reads queries and never answers them.
  const int dns = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.77", &a.sin_addr), 1);
  ASSERT_EQ(::bind(dns, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "a silent name server needs port 53 (root)";
  // With timeout:30 the resolver itself would wait 30 s, so any earlier end has to come from
  // mmsctl's own limit.
  const auto resolvConf = write("resolv.conf", "nameserver 127.0.0.77\noptions timeout:30 attempts:1\n");
  const auto nsswitch = write("nsswitch.conf", "hosts: dns\n");
  const auto profile = write("p.json", kDefaultProfile);
  const auto inNamespace = [&](std::vector<std::string> args) {
    // unshare -m gives a private mount namespace, so the bind mounts never reach the host; "sh"
    // becomes $0, the two files $1 and $2, and after shift 2 the exec runs mmsctl with its
    // arguments.
    std::vector<std::string> wrapped{"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                     "mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/nsswitch.conf && "
                                     "shift 2 && exec \"$@\"",
                                     "sh", resolvConf.string(), nsswitch.string(), MMSCTL_PATH};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    support::ChildOptions options;
    const support::ChildOutcome c = support::runChild(std::move(wrapped), options);
    return Result{c.exit, c.out, c.err, c.ms()};
  };
  struct Run {
    std::vector<std::string> args;
    std::size_t said;  // lines that say so
  };
  // The second case names two hosts: at 5 s each, one after the other they would take 10 s, past
  // the 9000 ms bound, so the two lookups must overlap or share one limit.
  const Run cases[] = {
      {{"show", "--port", "socket://slow.example:4001", "--lang", "en"}, 1},
      {{"apply", "--port", "socket://slow-a.example:4001", "--port", "rfc2217://slow-b.example:4002", profile.string(),
        "--lang", "en"},
       2},
  };
  for (const Run& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Result r = inNamespace(c.args);
    EXPECT_EQ(r.exit, 3) << r.err;
    EXPECT_LT(r.ms, 9000) << r.err;
    std::size_t said = 0;
    // Each endpoint whose lookup ran out must be reported on its own line.
    for (const std::string& line : linesIn(r.err)) said += line.find("could not be looked up within 5 s") != std::string::npos;
    EXPECT_EQ(said, c.said) << r.err;
  }
  char query[512];
  // MSG_DONTWAIT checks, without blocking, that a query really arrived, so the time limit was
  // spent waiting on the name server rather than failing before asking it.
  EXPECT_GT(::recv(dns, query, sizeof query, MSG_DONTWAIT), 0) << "the silent name server was never asked";
  ::close(dns);
}

}  // namespace
