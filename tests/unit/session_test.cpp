// The session's steps against a scripted link: what goes on the line, and the
// outcome each kind of instrument behaviour gives.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "protocol/session.h"
#include "protocol/quiet_gap_frame.h"

using namespace protocol;

namespace {

// Drives handshake(), query(), write() and working() of a Session over ScriptedLink, a Link fake
// that plays one Turn per reopen, and checks the outcome, the step that failed and the exact bytes
// sent. Each exchange is expected to reopen the link, send one command and wait for one frame, so
// a script's Turn count matches the reopens it causes. The k constants are the command lines
// expected on the line, each ending in CR LF. kFullReply is a complete twelve-field reply whose
// baud and parity pairs the tests expect as list indices 4,1,5,2,6,1,7,2,8,1, with timeout 1500
// and poll 250.
constexpr const char* kSetup = "+++@@@BBB=setting\r\n";
constexpr const char* kVersion = "+++@@@BBB=Ver\r\n";
constexpr const char* kQuery = "+++@@@BBB=?\r\n";
constexpr const char* kWorking = "+++@@@BBB=working\r\n";
constexpr const char* kFullReply = "+++@@@BBB=19200,odd,38400,even,57600,odd,115200,even,230400,odd,1500,250\r\n";

// What the line does in one exchange.
struct Turn {
  // The defaults describe a link that opens, takes the send and stays silent. The factories below
  // fill these members by position in declaration order, so reordering them would change what
  // every scripted Turn means.
  bool opens = true;
  bool sends = true;
  std::optional<std::string> answer;  // nothing: silent
  bool lost = false;                  // the open fails while the answer is awaited
  bool heard = false;                 // silent, yet bytes came that closed no frame
  bool stopsInWait = false;           // the client goes away while the answer is awaited
};

// Aggregate initialisation fills opens, sends, answer, lost, heard and stopsInWait in that order.
// Each helper writes only up to the member it needs; streaming(), for example, sets heard as the
// fifth value.
Turn answer(std::string text) { return {true, true, std::move(text)}; }
Turn silent() { return {true, true, std::nullopt}; }
Turn unopenable() { return {false, true, std::nullopt}; }
Turn gone() { return {true, false, std::nullopt}; }
Turn lostWhileWaiting() { return {true, true, std::nullopt, true}; }
Turn streaming() { return {true, true, std::nullopt, false, true}; }
Turn interruptedWhileWaiting() { return {true, true, std::nullopt, false, false, true}; }

// Plays one Turn per exchange; stopAfterReopens makes the client go away.
class ScriptedLink : public Link {
 public:
  explicit ScriptedLink(std::deque<Turn> turns) : turns_(std::move(turns)) {}

  // Each reopen takes the next Turn. Once the script is used up, every later exchange is silent
  // rather than failing. The stop is raised at the reopen whose count equals stopAtReopen, before
  // that exchange's send. The default 0 never matches, because reopens is already 1 at the first
  // comparison.
  bool reopen() override {
    ++reopens;
    current_ = turns_.empty() ? silent() : turns_.front();
    if (!turns_.empty()) turns_.pop_front();
    if (reopens == stopAtReopen) stopped_ = true;
    return current_.opens;
  }
  bool send(std::string_view bytes) override {
    // A gone() Turn refuses the send and records nothing, which is how a test sees that a command
    // never reached the line.
    if (!current_.sends) return false;
    sent.emplace_back(bytes);
    return true;
  }
  std::optional<std::string> awaitFrame() override {
    // The client goes away during the wait itself and silence is returned, so the Session sees no
    // frame and goOn() false in the same exchange.
    if (current_.stopsInWait) {
      stopped_ = true;
      return std::nullopt;
    }
    return current_.answer;
  }
  // Once stopped, goOn() stays false unless ignoreStop lets a test keep talking.
  bool goOn() override { return !stopped_ || ignoreStop; }
  bool openLost() override { return current_.lost; }
  // This is the inverse of heard, so a streaming() Turn is silent yet reports that bytes arrived.
  bool heardNothing() override { return !current_.heard; }

  bool ignoreStop = false;  // as a client sending the working-mode command it owes

  std::vector<std::string> sent;
  int reopens = 0;
  int stopAtReopen = 0;  // 0: never

 private:
  std::deque<Turn> turns_;
  Turn current_;
  bool stopped_ = false;
};

// failedStep is checked only when outcome is not Done, and queryOutcome only when it is, so in
// each case one of the two is ignored.
struct HandshakeCase {
  const char* name;
  std::deque<Turn> turns;
  Outcome outcome;
  Step failedStep;        // when not Done
  Outcome queryOutcome;   // when Done
  std::vector<std::string> sent;
};

}  // namespace

// The cases show the order setup, version, query. A failed setup or version step ends the
// handshake with that step named. A failed query stays inside h.query while the handshake reports
// Done: "query unanswered" sends all three commands yet gives outcome Done and query outcome
// NoAnswer.
TEST(Session, HandshakeOutcomeForEachKindOfInstrument) {
  const HandshakeCase cases[] = {
      {"complete", {answer("setting ok\r\n"), answer("MMS-V1.23\r\n"), answer(kFullReply)},
       Outcome::Done, Step::Setup, Outcome::Done, {kSetup, kVersion, kQuery}},
      {"silent", {silent()}, Outcome::NoAnswer, Step::Setup, Outcome::Done, {kSetup}},
      {"not in setup state", {answer("SETTING\r\n")}, Outcome::NotInSetup, Step::Setup, Outcome::Done, {kSetup}},
      {"version unanswered", {answer("setting"), silent()}, Outcome::NoAnswer, Step::Version, Outcome::Done,
       {kSetup, kVersion}},
      {"query unanswered", {answer("setting"), answer("V"), silent()}, Outcome::Done, Step::Setup,
       Outcome::NoAnswer, {kSetup, kVersion, kQuery}},
      {"query without prefix", {answer("setting"), answer("V"), answer("19200,odd,38400")}, Outcome::Done,
       Step::Setup, Outcome::NoParameters, {kSetup, kVersion, kQuery}},
      {"fewer than twelve fields", {answer("setting"), answer("V"), answer("+++@@@BBB=9600,none,9600,,none")},
       Outcome::Done, Step::Setup, Outcome::TooFewFields, {kSetup, kVersion, kQuery}},
      {"port lost before the version", {answer("setting"), unopenable()}, Outcome::PortFailed, Step::Version,
       Outcome::Done, {kSetup}},
      {"port lost before the query", {answer("setting"), answer("V"), unopenable()}, Outcome::Done, Step::Setup,
       Outcome::PortFailed, {kSetup, kVersion}},
      {"device gone at the setup send", {gone()}, Outcome::LinkFailed, Step::Setup, Outcome::Done, {}},
      {"device gone while the version is awaited", {answer("setting"), lostWhileWaiting()}, Outcome::LinkFailed,
       Step::Version, Outcome::Done, {kSetup, kVersion}},
  };
  for (const HandshakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh link and session for each case keep counters, the stop flag and what is owed from
    // leaking between cases.
    ScriptedLink link(c.turns);
    Session session(link);
    const HandshakeResult h = handshake(session);
    EXPECT_EQ(h.outcome, c.outcome) << outcomeName(h.outcome);
    if (h.outcome == Outcome::Done) {
      EXPECT_EQ(h.query.outcome, c.queryOutcome) << outcomeName(h.query.outcome);
    } else {
      EXPECT_EQ(h.failedStep, c.failedStep);
    }
    EXPECT_EQ(link.sent, c.sent);
    // One reopen per exchange the script plays, whether or not its command went out.
    EXPECT_EQ(link.reopens, static_cast<int>(c.turns.size()))
        << "every command goes out after its own reopen";
  }
}

// The full reply maps 19200 to 4, odd to 1 and 230400 to 8. The poll text keeps the frame's
// trailing CR LF, which is why the expected set ends in "250\r\n".
TEST(Session, HandshakeCarriesTheVersionAndTheWholeSet) {
  ScriptedLink link({answer("setting ok\r\n"), answer("MMS-V1.23\r\n"), answer(kFullReply)});
  Session session(link);
  const HandshakeResult h = handshake(session);
  ASSERT_EQ(h.outcome, Outcome::Done);
  EXPECT_EQ(h.version, "MMS-V1.23\r\n");  // the whole frame, line end included
  ASSERT_EQ(h.query.outcome, Outcome::Done);
  const DeviceConfig want{{4, 1, 5, 2, 6, 1, 7, 2, 8, 1}, "1500", "250\r\n"};
  EXPECT_EQ(h.query.config, want);
}

TEST(Session, ShortReplyGivesTheFieldsItHoldsForTheWindowToApply) {
  // query() is called on its own, without the setup step, and its single Turn is played by
  // query()'s own reopen.
  ScriptedLink link({answer("+++@@@BBB=2400,even,4800")});
  Session session(link);
  const QueryResult q = session.query();
  // A short reply still returns the fields it holds: 2400 gives 1, even gives 2 and 4800 gives 2.
  EXPECT_EQ(q.outcome, Outcome::TooFewFields);
  ASSERT_EQ(q.fields.size(), 3u);
  EXPECT_EQ(q.fields[0].listIndex, 1);
  EXPECT_EQ(q.fields[1].listIndex, 2);
  EXPECT_EQ(q.fields[2].listIndex, 2);
}

TEST(Session, ClientGoingAwayStopsBeforeTheNextCommand) {
  ScriptedLink link({answer("setting"), answer("V"), answer(kFullReply)});
  // The stop comes at the second reopen, the version's. Only the setup command reaches the line,
  // and the outcome is Stopped, not a link failure.
  link.stopAtReopen = 2;  // the window closes during the version's reopen pause
  Session session(link);
  const HandshakeResult h = handshake(session);
  EXPECT_EQ(h.outcome, Outcome::Stopped);
  EXPECT_EQ(link.sent, std::vector<std::string>{kSetup});
}

// The working-mode command is owed from the setup command on the line until
// the instrument shows it is out of its setup state, whatever ends the session.
TEST(Session, WorkingModeIsOwedOnceTheSetupCommandIsOnTheLine) {
  struct Case {
    const char* name;
    std::deque<Turn> turns;
    bool owed;
  };
  // owed is true once the setup command was sent and the instrument has not shown it is out of
  // setup. A confirming answer, bytes that closed no frame, an interruption and a lost open all
  // leave it owed. An answer without "setting" or silence through the wait do not. Neither does a
  // setup command that never went out.
  const Case cases[] = {
      {"confirmed", {answer("setting ok\r\n")}, true},
      {"answered without setting", {answer("ok\r\n")}, false},
      {"silent through the wait", {silent()}, false},
      {"a stream that closes no frame", {streaming()}, true},
      {"interrupted in the setup wait", {interruptedWhileWaiting()}, true},
      {"the device gone in the setup wait", {lostWhileWaiting()}, true},
      {"the setup command never went out", {gone()}, false},
      {"the port did not open", {unopenable()}, false},
      {"confirmed, then the version lost", {answer("setting"), lostWhileWaiting()}, true},
      {"confirmed, then interrupted", {answer("setting"), interruptedWhileWaiting()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link(c.turns);
    Session session(link);
    handshake(session);
    EXPECT_EQ(session.workingOwed(), c.owed);
  }
}

TEST(Session, OnlyAnAnsweredWorkingModeCommandSettlesWhatIsOwed) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "silent");
    // The second Turn stops the client during the version wait. The third is played by working()'s
    // own reopen.
    ScriptedLink link({answer("setting"), interruptedWhileWaiting(), answered ? answer("ok") : silent()});
    Session session(link);
    EXPECT_EQ(handshake(session).outcome, Outcome::Stopped);
    // Lifting the stop lets working() run the way a client settling its debt would.
    link.ignoreStop = true;
    EXPECT_EQ(session.working().outcome, answered ? Outcome::Done : Outcome::NoAnswer);
    // Only an answered working command clears the debt; a silent one leaves it owed. Both runs
    // show the version command went out before the interruption.
    EXPECT_EQ(session.workingOwed(), !answered);
    EXPECT_EQ(link.sent, (std::vector<std::string>{kSetup, kVersion, kWorking}));
  }
}

namespace {

// Every value differs from the 9600/none set the stored instrument starts with, so a write that
// never took effect fails the comparison.
DeviceConfig distinctSet() { return {{4, 1, 5, 2, 6, 1, 7, 2, 8, 1}, "1500", "250"}; }

}  // namespace

// write() takes a function so it can read the current set twice: once before the port is touched
// and again after the reopen. "made invalid during the reopen" shows one reopen and nothing sent.
// A listIndex of -1 is refused, and any answer, even non-text bytes, counts as acknowledgement.
TEST(Session, WriteSendsOnlyAValidSetAndAnyAnswerAcknowledges) {
  struct Case {
    const char* name;
    std::deque<Turn> turns;
    std::vector<DeviceConfig> sets;  // what current() gives, call by call
    Outcome outcome;
    int reopens;
    std::vector<std::string> sent;
  };
  DeviceConfig noBaud = distinctSet();
  noBaud.listIndex[6] = -1;
  DeviceConfig padded = distinctSet();
  padded.pollText = "250\r\n";  // as a parameter reply leaves the poll box
  // The command expected for both distinctSet() and padded, since the poll text's CR LF is trimmed
  // before sending.
  const std::string command = "+++@@@BBB=19200,odd,38400,even,57600,odd,115200,even,230400,odd,1500,250\r\n";
  const Case cases[] = {
      {"acknowledged", {answer("ok")}, {distinctSet()}, Outcome::Done, 1, {command}},
      {"any answer acknowledges", {answer("\x81\xff")}, {distinctSet()}, Outcome::Done, 1, {command}},
      {"times sent trimmed", {answer("ok")}, {padded}, Outcome::Done, 1, {command}},
      {"unanswered", {silent()}, {distinctSet()}, Outcome::NoAnswer, 1, {command}},
      {"refused before the port is touched", {answer("ok")}, {noBaud}, Outcome::Refused, 0, {}},
      {"made invalid during the reopen", {answer("ok")}, {distinctSet(), noBaud}, Outcome::Refused, 1, {}},
      {"port lost", {unopenable()}, {distinctSet()}, Outcome::PortFailed, 1, {}},
      {"device gone", {gone()}, {distinctSet()}, Outcome::LinkFailed, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link(c.turns);
    Session session(link);
    std::size_t call = 0;
    // call counts the reads. Past the end of sets the last entry repeats, so a one-element list
    // gives the same set however often it is read.
    const WriteResult w = session.write([&] { return c.sets[std::min(call++, c.sets.size() - 1)]; });
    EXPECT_EQ(w.outcome, c.outcome) << outcomeName(w.outcome);
    EXPECT_EQ(link.reopens, c.reopens);
    EXPECT_EQ(link.sent, c.sent);
  }
}

TEST(Session, ReadBackAfterAWriteGivesWhatWasWritten) {
  // An instrument that stores what it is sent and answers the query with it.
  class Instrument : public Link {
   public:
    bool reopen() override { return true; }
    bool send(std::string_view bytes) override {
      last = std::string(bytes);
      // rfind at position 0 tests for the prefix. The comma rules out kQuery and the one-word
      // setup, version and working commands, so only a parameter set replaces stored.
      if (last.rfind("+++@@@BBB=", 0) == 0 && last.find(',') != std::string::npos) stored = last;
      return true;
    }
    // The query is answered with whatever set was stored last; every other command is answered
    // "ok\r\n".
    std::optional<std::string> awaitFrame() override { return last == kQuery ? stored : "ok\r\n"; }
    bool goOn() override { return true; }
    // stored starts as the 9600/none defaults, so a read-back after a lost write would differ from
    // want.
    std::string last, stored = "+++@@@BBB=9600,none,9600,none,9600,none,9600,none,9600,none,500,100\r\n";
  } instrument;
  Session session(instrument);
  const DeviceConfig want = distinctSet();
  ASSERT_EQ(session.write([&] { return want; }).outcome, Outcome::Done);
  const QueryResult q = session.query();
  ASSERT_EQ(q.outcome, Outcome::Done);
  DeviceConfig got = q.config;
  EXPECT_EQ(got.pollText, "250\r\n");  // the last field keeps the line end
  // Only after the trailing line end is cut can the whole set be compared with what was written.
  got.pollText = "250";
  EXPECT_EQ(got, want);
}

TEST(Session, WorkingModeTakesAnyAnswerAndReportsSilence) {
  ScriptedLink answered({answer("working ok\r\n")});
  // A temporary Session is enough here, since nothing is asked of it after working().
  EXPECT_EQ(Session(answered).working().outcome, Outcome::Done);
  EXPECT_EQ(answered.sent, std::vector<std::string>{kWorking});
  ScriptedLink quiet({silent()});
  EXPECT_EQ(Session(quiet).working().outcome, Outcome::NoAnswer);
}

// Line noise inside a parameter reply: each stray byte stays inside the field
// it came in, so no comma is lost and no field moves.
TEST(ParameterReplyBytes, NoiseStaysInItsOwnField) {
  struct Case {
    const char* name;
    std::string line;  // the bytes as they came off the line
    Outcome outcome;
    std::array<int, 10> lists;
    std::string timeout, poll;
  };
  using namespace std::string_literals;
  // These cases pass raw line bytes through frameText before query() parses them. Zero bytes are
  // dropped, and bytes from 0x80 up stay in the field they arrived in. "odd\x81" therefore still
  // parses as parity 1, and text before the prefix is passed over. Noise inside the prefix itself
  // gives NoParameters.
  const Case cases[] = {
      {"0x81 before a comma", "+++@@@BBB=19200,odd\x81,38400,even,57600,odd,115200,even,230400,odd,1500,250\r\n",
       Outcome::Done, {4, 1, 5, 2, 6, 1, 7, 2, 8, 1}, "1500", "250\r\n"},
      {"0x80 and 0xFF around a field",
       "+++@@@BBB=19200,odd,\x80" "38400\xff,even,57600,odd,115200,even,230400,odd,1500,250",
       Outcome::Done, {4, 1, 5, 2, 6, 1, 7, 2, 8, 1}, "1500", "250"},
      {"0x81 before the timeout's comma",
       "+++@@@BBB=19200,odd,38400,even,57600,odd,115200,even,230400,odd\x81,1500,250",
       Outcome::Done, {4, 1, 5, 2, 6, 1, 7, 2, 8, 1}, "1500", "250"},
      {"noise inside a time stays in its box", "+++@@@BBB=9600,none,9600,none,9600,none,9600,none,9600,none,15\xfe" "00,250",
       Outcome::Done, {3, 0, 3, 0, 3, 0, 3, 0, 3, 0}, "15\xfe" "00", "250"},
      {"zero bytes are left out of the frame", "+++@@@BBB=96\0" "00,no\0ne,9600,none,9600,none,9600,none,9600,none,5\0" "00,100"s,
       Outcome::Done, {3, 0, 3, 0, 3, 0, 3, 0, 3, 0}, "500", "100"},
      {"a GBK text around the values",
       "\xd2\xc7\xb1\xed+++@@@BBB=9600\xb2\xa8\xcc\xd8,none,9600,none,9600,none,9600,none,9600,none,500,100",
       Outcome::Done, {3, 0, 3, 0, 3, 0, 3, 0, 3, 0}, "500", "100"},
      {"a lone lead byte at the end", "+++@@@BBB=9600,none,9600,none,9600,none,9600,none,9600,none,500,100\x81",
       Outcome::Done, {3, 0, 3, 0, 3, 0, 3, 0, 3, 0}, "500", "100\x81"},
      {"noise in the prefix", "+++@@\x81@BBB=9600,none", Outcome::NoParameters, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // frameText takes bytes, so the string's chars are viewed as uint8_t in place.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.line.data());
    ScriptedLink link({answer(protocol::frameText(bytes, c.line.size()))});
    const QueryResult q = Session(link).query();
    ASSERT_EQ(q.outcome, c.outcome) << outcomeName(q.outcome);
    // Failing cases carry no expected values, so checking stops at the outcome.
    if (c.outcome != Outcome::Done) continue;
    EXPECT_EQ(q.config.listIndex, c.lists);
    EXPECT_EQ(q.config.timeoutText, c.timeout);
    EXPECT_EQ(q.config.pollText, c.poll);
  }
}
