// The window when the instrument misbehaves and the user does not wait: the
// instrument vanishes at a step and comes back, its replies are garbage, zero
// bytes or cut short, its line streams without a pause; clicks, keys and edits
// come during the waits, and the window is closed inside one. In every case the
// window ends each wait in time with one of its own messages, stays usable, and
// the line carries whole commands only.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection_fixture.h"
#include "ui/texts/texts.h"
#include "whole_commands.h"

namespace e2e {
namespace {

using sim::Command;

const std::string kWriteOfThePages = "<the write of what the pages show>";

// The set a list of twelve fields shows on the pages; -1 where no list entry matches.
Pages pagesOf(const std::vector<std::string>& fields) {
  static const std::vector<std::string> bauds{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400"};
  static const std::vector<std::string> parities{"none", "odd", "even"};
  Pages p;
  for (int f = 0; f < 10; ++f) {
    const auto& list = f % 2 == 0 ? bauds : parities;
    p.lists[static_cast<std::size_t>(f)] = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == fields[static_cast<std::size_t>(f)]) p.lists[static_cast<std::size_t>(f)] = static_cast<int>(i);
  }
  p.timeout = fields[10];
  p.poll = fields[11] + "\r\n";
  return p;
}

std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

class WindowFaults : public ConnectionTest {
 protected:
  // A message box's text once it shows, and how long after start; it must be one of the window's own.
  std::pair<std::string, double> awaitOwnMessage(std::chrono::steady_clock::time_point start,
                                                 std::chrono::milliseconds timeout = 8s) {
    auto [text, ms] = awaitMessage(start, timeout);
    EXPECT_TRUE(isOwnMessage(text)) << "not a message of the window: " << ::testing::PrintToString(text);
    return {text, ms};
  }

  static bool isOwnMessage(const std::string& text) {
    using texts::TextId;
    for (TextId id : {TextId::reopenFailedMessage, TextId::portChangeFailedMessage,
                      TextId::connectFailedInstrumentMessage, TextId::connectFailedPortMessage})
      if (text == texts::pairedText(id, 0)) return true;
    return text == texts::kFailedToSetParameters;
  }

  bool connected() { return driver->text(连接按钮) == "断开"; }

  // Connects or disconnects by the button, the instrument answering normally.
  void toggleTo(bool wantConnected) {
    if (connected() == wantConnected) return;
    const std::int64_t fromNs = sim::nowNs();
    ASSERT_TRUE(driver->click(连接按钮));
    ASSERT_TRUE(waitCaption(连接按钮, wantConnected ? "断开" : "连接", 8s));
    ASSERT_TRUE(waitAtRest(3s));
    if (wantConnected) {
      ASSERT_NO_FATAL_FAILURE(readAgainIfStalled(fromNs));
    }
  }

  // The window works as before: a connect where it is idle, then a read, fill
  // the pages with what the instrument holds now. Leaves it connected.
  void expectItWorksAgain() {
    ASSERT_TRUE(sim->waitUntil([&] { return sim->present(); }, 3s)) << "the instrument did not come back";
    held = held == &kDistinctFields ? &kDefaultFields : &kDistinctFields;
    sim->setParameters(*held);
    ASSERT_NO_FATAL_FAILURE(toggleTo(true));
    ASSERT_NO_FATAL_FAILURE(clickAndFollow(读取按钮));
    expectConnected();
    expectPages(pagesOf(*held));
  }
  const std::vector<std::string>* held = &kDefaultFields;

  // Whether the instrument's stream paused for 70 ms or more while the port was
  // open between these times: a stalled machine can hold the instrument back
  // that long, and the quiet then closes a frame, as it must.
  bool streamStalled(std::int64_t fromNs, std::int64_t toNs) {
    bool open = false;
    std::int64_t last = 0;
    for (const auto& e : sim->events()) {
      if (e.tNs < fromNs || e.tNs > toNs) continue;
      if (e.kind == Kind::Opened) open = true, last = e.tNs;
      if (e.kind == Kind::Closed) open = false;
      if (e.kind != Kind::Sent) continue;
      if (open && e.tNs - last >= 70'000'000) return true;
      last = e.tNs;
    }
    return false;
  }
};

// ---------------------------------------------------------------- vanishing

// Unplugged at a step, the command lost (or between two steps, while the port
// is closed for its pause), and plugged in again a moment later. One program
// serves the whole table: each step ends usable, which the next one relies on.
struct Unplug {
  const char* name;
  bool fromConnected;
  Command at;
  std::size_t afterBytes;  // 0 or kAtClose
  std::chrono::milliseconds back;
  int button;
  std::vector<std::string> messages;  // in the order they show
  bool waitsOut;                      // the 2 s reply wait runs out first
  bool endsConnected;
  std::vector<std::string> commands;
};

TEST_F(WindowFaults, TheInstrumentVanishingAtEachStepAndComingBackLeavesAWindowThatWorksAgain) {
  const Unplug steps[] = {
      {"setup", false, Command::Setup, 0, 300ms, 连接按钮, {kInstrumentFailed}, true, false, {kSetup}},
      {"version", false, Command::Version, 0, 300ms, 连接按钮, {kInstrumentFailed}, true, false, {kSetup, kVersion}},
      // An unanswered query still connects.
      {"query of the handshake", false, Command::Query, 0, 300ms, 连接按钮, {}, true, true, {kSetup, kVersion, kQuery}},
      {"between setup and version", false, Command::Setup, sim::kAtClose, 20ms, 连接按钮, {}, false, true,
       {kSetup, kVersion, kQuery}},
      {"read", true, Command::Query, 0, 300ms, 读取按钮, {kNoReply}, true, false, {kQuery}},
      {"write", true, Command::Write, 0, 300ms, 设置按钮1, {kNoReply}, true, false, {kWriteOfThePages}},
      // The answer to the working command is not examined.
      {"disconnect", true, Command::Working, 0, 300ms, 连接按钮, {}, true, false, {kWorking}},
  };
  int vanishings = 0;
  for (const Unplug& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_NO_FATAL_FAILURE(toggleTo(step.fromConnected));
    std::vector<std::string> commands = step.commands;
    if (step.button == 设置按钮1) {
      ASSERT_TRUE(driver->pick(COM4波特率组合框, 8));
      ASSERT_TRUE(driver->sync());
      auto fields = *held;
      fields[6] = "230400";
      commands = {replyOf(fields)};
    }
    const auto heldBefore = sim->parameters();
    sim->clearRecord();
    sim->vanishAt({step.at, 1}, step.afterBytes, step.back);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(driver->click(step.button));
    for (std::size_t i = 0; i < step.messages.size(); ++i) {
      const auto [message, ms] = awaitOwnMessage(start);
      EXPECT_EQ(message, step.messages[i]);
      if (i == 0 && step.waitsOut) {
        EXPECT_GE(ms, 1800) << "the lost reply was not waited for";
      }
      EXPECT_LT(ms, 4500) << "the wait outlasted its bound";
      ASSERT_TRUE(driver->closeMessageBox());
      start = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(waitAtRest(6s));
    if (step.messages.empty()) {
      const double ms = msSince(start);
      if (step.waitsOut) {
        EXPECT_GE(ms, 1800) << "the lost reply was not waited for";
      }
      EXPECT_LT(ms, 6000);
    }
    EXPECT_FALSE(driver->messageBoxPresent());
    EXPECT_EQ(driver->text(连接按钮), step.endsConnected ? "断开" : "连接");
    EXPECT_EQ(received(), commands);
    support::expectWholeCommands(*sim);
    EXPECT_EQ(sim->vanishings(), ++vanishings);
    if (step.at == Command::Write) {
      EXPECT_EQ(sim->parameters(), heldBefore) << "the lost write was stored";
    }
    if (step.at == Command::Working) {
      EXPECT_TRUE(sim->inSetupState()) << "the lost working command reached the instrument";
    }
    ASSERT_NO_FATAL_FAILURE(expectItWorksAgain());
  }
}

// ---------------------------------------------------------------- garbled replies

// One kind of garbled reply at each step in turn: the setup answer, a read's and
// the handshake's parameter reply, a write's acknowledgement, the working answer
// and the version. Each step gives what its test of the reply makes of it.
struct Garble {
  const char* name;
  std::function<void(sim::InstrumentSim&, Command)> at;  // garbles the next reply to that command
  bool setupPasses;       // the setup answer still holds "setting"
  std::string version;    // what the version box then holds
  bool versionExact;      // else: a part of it
  Pages parameters;       // a garbled reply of kDistinctFields, over pages that showed kDefaultPages
};
void PrintTo(const Garble& row, std::ostream* os) { *os << row.name; }

class GarbledReplies : public WindowFaults, public ::testing::WithParamInterface<Garble> {};

TEST_P(GarbledReplies, GiveEachStepTheOutcomeOfItsTestAndLeaveTheWindowUsable) {
  const Garble& row = GetParam();
  auto expectNoMessage = [&] { EXPECT_FALSE(driver->messageBoxPresent()) << driver->waitMessageBox(0ms).value_or(""); };

  // Setup.
  row.at(*sim, Command::Setup);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(连接按钮));
  if (row.setupPasses) {
    ASSERT_TRUE(waitCaption(连接按钮, "断开", 8s));
    ASSERT_TRUE(waitAtRest(3s));
  } else {
    const auto [message, ms] = awaitOwnMessage(start);
    EXPECT_EQ(message, kInstrumentFailed);
    // A wait that ran out would end 2.4 s after the click at the earliest.
    EXPECT_LT(ms, 2200) << "the answer is judged when it comes";
    ASSERT_TRUE(driver->closeMessageBox());
    ASSERT_TRUE(waitAtRest(3s));
    EXPECT_EQ(received(), std::vector<std::string>{kSetup});
    ASSERT_NO_FATAL_FAILURE(toggleTo(true));
  }
  support::expectWholeCommands(*sim);

  // A read: a parameter reply without the prefix changes nothing and is no failure.
  sim->clearRecord();
  sim->setParameters(kDistinctFields);
  row.at(*sim, Command::Query);
  ASSERT_NO_FATAL_FAILURE(clickAndFollow(读取按钮));
  expectConnected();
  expectNoMessage();
  expectPages(row.parameters);
  EXPECT_EQ(received(), std::vector<std::string>{kQuery});

  // A write: any answer acknowledges it, and the read-back shows what was stored.
  sim->clearRecord();
  row.at(*sim, Command::Write);
  ASSERT_TRUE(driver->pick(COM4波特率组合框, 8));
  ASSERT_TRUE(driver->sync());
  ASSERT_NO_FATAL_FAILURE(clickAndFollow(设置按钮));
  expectConnected();
  expectNoMessage();
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[0], replyOf(sim->parameters())) << "the write was not stored as sent";
  EXPECT_EQ(sim->parameters()[6], "230400");
  expectPages(pagesOf(sim->parameters()));

  // Disconnect: the working answer is not examined.
  sim->clearRecord();
  row.at(*sim, Command::Working);
  ASSERT_NO_FATAL_FAILURE(toggleTo(false));
  expectNoMessage();
  EXPECT_EQ(received(), std::vector<std::string>{kWorking});
  EXPECT_FALSE(sim->inSetupState());

  // The version: any answer is the version.
  sim->setParameters(kDefaultFields);
  row.at(*sim, Command::Version);
  ASSERT_NO_FATAL_FAILURE(toggleTo(true));
  expectNoMessage();
  const std::string version = driver->text(版本号编辑框);
  if (row.versionExact) {
    EXPECT_EQ(version, row.version);
  } else {
    EXPECT_NE(version.find(row.version), std::string::npos) << ::testing::PrintToString(version);
  }
  expectPages(kDefaultPages);

  // The handshake's parameter reply: connected all the same, the pages as a read leaves them.
  ASSERT_NO_FATAL_FAILURE(toggleTo(false));
  sim->setParameters(kDistinctFields);
  row.at(*sim, Command::Query);
  ASSERT_NO_FATAL_FAILURE(toggleTo(true));
  expectNoMessage();
  expectPages(row.parameters);
  support::expectWholeCommands(*sim);

  // Nothing garbled any more: a read shows the instrument's set.
  sim->clearFaults();
  sim->setZeroBytesInReplies(false);
  ASSERT_NO_FATAL_FAILURE(clickAndFollow(读取按钮));
  expectPages(kDistinctPages);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GarbledReplies,
    ::testing::Values(
        Garble{"Garbage", [](sim::InstrumentSim& s, Command c) { s.replaceReplyAt({c, 1}, sim::kGarbage); }, false,
               "ERR", false, kDefaultPages},
        Garble{"OnlyZeroBytes", [](sim::InstrumentSim& s, Command c) { s.replaceReplyAt({c, 1}, std::string(8, '\0')); },
               false, "", true, kDefaultPages},
        // The parameter reply ends after COM2's baud rate: that much is taken.
        Garble{"CutShort",
               [](sim::InstrumentSim& s, Command c) { s.cutReplyAt({c, 1}, c == Command::Query ? 26 : 5); }, false,
               "MMS-V", true, Pages{{4, 1, 5, 0, 3, 0, 3, 0, 3, 0}, "500", "100\r\n"}},
        Garble{"ZeroBytesInside", [](sim::InstrumentSim& s, Command) { s.setZeroBytesInReplies(true); }, true,
               "MMS-V1.23\r\n", true, kDistinctPages}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- a stream without a gap

// Ten seconds and more of bytes with no quiet gap: no reply ever closes, every
// wait runs out after its 2 s, the window answers all along, and its receive
// box never holds more than a frame's 250 bytes.
TEST_F(WindowFaults, ATenSecondStreamEndsEveryWaitInTimeWhileTheWindowKeepsAnswering) {
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  const std::string pattern = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  double slowest = 0;
  std::size_t mostShown = 0;
  // Asks the window all the time: what its receive box holds, and how long the answer takes.
  const auto watch = [&] {
    const auto asked = std::chrono::steady_clock::now();
    const std::string shown = driver->text(接收数据文本框);
    slowest = std::max(slowest, msSince(asked));
    mostShown = std::max(mostShown, characters(shown));
  };
  // It ends when the steps are done and ten seconds have passed, however slow the machine.
  sim->streamFor(120s, pattern);
  const auto streamStart = std::chrono::steady_clock::now();

  struct Step {
    const char* name;
    int button;
    std::string message;
  };
  const Step steps[] = {{"read", 读取按钮, kNoReply},
                        {"connect", 连接按钮, kInstrumentFailed},
                        {"send, which connects first", 发送按钮, kInstrumentFailed}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::int64_t fromNs = sim::nowNs();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(driver->click(step.button));
    ASSERT_TRUE(waitFor(
        [&] {
          watch();
          return driver->messageBoxPresent() || (msSince(start) > 1000 && atRest());
        },
        10s))
        << "neither a message nor the end of the operation";
    const double ms = msSince(start);
    const std::string message = driver->waitMessageBox(0ms).value_or("");
    if (streamStalled(fromNs, sim::nowNs())) {
      // The quiet closed a frame, and the step judged it as a reply, as it must.
      std::cout << step.name << ": the instrument's stream stalled; its outcome is not judged\n";
      EXPECT_TRUE(message.empty() || isOwnMessage(message)) << message;
    } else {
      EXPECT_EQ(message, step.message);
      EXPECT_GE(ms, 1800) << "a reply closed inside the stream";
      EXPECT_LT(ms, 4500) << "the wait followed the stream instead of its bound";
    }
    if (!message.empty()) {
      ASSERT_TRUE(driver->closeMessageBox());
    }
    ASSERT_TRUE(waitFor([&] { return watch(), atRest(); }, 3s));
  }
  waitFor([&] { return watch(), msSince(streamStart) >= 10'000; }, 10s);
  sim->streamFor(0ms, "");
  // It streams only while the port is open, about the three 2 s waits: 5760
  // bytes at 9600 baud. Less than two thirds of that means it did not stream.
  EXPECT_GT(sentText(*sim).size(), 3800u) << "the instrument did not stream";
  // The last frame closed once the port was closed after the failure: a frame's
  // first 250 bytes, all of the stream.
  const std::string shown = driver->text(接收数据文本框);
  EXPECT_EQ(characters(shown), 250u) << shown;
  EXPECT_EQ(shown.find_first_not_of(pattern), std::string::npos) << shown;
  EXPECT_LE(mostShown, 250u);
  EXPECT_LT(slowest, 500) << "the window stopped answering while bytes streamed in";
  support::expectWholeCommands(*sim);

  sim->clearRecord();
  ASSERT_NO_FATAL_FAILURE(toggleTo(true));
  EXPECT_EQ(received(), (std::vector<std::string>{kSetup, kVersion, kQuery}));
  expectPages(kDefaultPages);
}

// ---------------------------------------------------------------- the user during a wait

// While the window waits, the user switches the pages with the mouse and with
// Ctrl+Tab, edits, asks for the profile dialogs and picks the port again. No
// second operation starts, no dialog opens inside the wait, and what the reply
// brings overrides what was typed meanwhile.
TEST_F(WindowFaults, ClicksKeysAndEditsDuringWaitsStartNothingAndTheReplyStillCounts) {
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  // Long enough for the interactions, well inside the 2 s wait.
  sim->setReplyDelay(1200ms);
  const auto stillWaiting = [&](int button, const char* caption) {
    ASSERT_EQ(driver->text(button), caption) << "the reply came before the interactions were done: nothing was tested";
  };

  // A read.
  sim->setParameters(kDistinctFields);
  ASSERT_TRUE(driver->click(读取按钮));
  ASSERT_TRUE(sim->waitUntil([&] { return !sim->commands().empty(); }, 3s));
  ASSERT_TRUE(driver->clickTab(0));
  EXPECT_TRUE(waitFor([&] { return driver->tabSelection() == 0 && driver->visible(外形框3); }, 1s));
  ASSERT_TRUE(driver->pressKeys("ctrl+tab"));
  EXPECT_TRUE(waitFor([&] { return driver->tabSelection() == 1 && driver->visible(外形框1); }, 1s));
  ASSERT_TRUE(driver->setText(超时时间编辑框, "777"));
  ASSERT_TRUE(driver->pick(COM2波特率组合框, 0));
  ASSERT_NO_FATAL_FAILURE(stillWaiting(读取按钮, "读取中"));
  EXPECT_TRUE(allActionButtons(false));
  ASSERT_TRUE(waitAtRest(5s));
  expectConnected();
  expectPages(kDistinctPages);
  EXPECT_EQ(received(), std::vector<std::string>{kQuery});

  // A write, and its read-back.
  sim->clearRecord();
  ASSERT_TRUE(driver->pick(COM4波特率组合框, 3));
  ASSERT_TRUE(driver->sync());
  ASSERT_TRUE(driver->click(设置按钮));
  ASSERT_TRUE(sim->waitUntil([&] { return !sim->commands().empty(); }, 3s));
  ASSERT_TRUE(driver->pressKeys("ctrl+s"));
  ASSERT_TRUE(driver->systemCommand(0x0120));  // load parameters
  ASSERT_TRUE(driver->setText(轮询间隔编辑框, "4321"));
  ASSERT_TRUE(driver->pressKeys("ctrl+shift+tab"));
  ASSERT_NO_FATAL_FAILURE(stillWaiting(设置按钮, "设置中"));
  ASSERT_TRUE(waitAtRest(8s));
  expectConnected();
  EXPECT_FALSE(driver->waitDialog("保存参数", 500ms)) << "a dialog opened inside a wait";
  EXPECT_FALSE(driver->waitDialog("载入参数", 0ms)) << "a dialog opened inside a wait";
  auto written = kDistinctFields;
  written[6] = "9600";
  EXPECT_EQ(received(), (std::vector<std::string>{replyOf(written), kQuery}));
  EXPECT_EQ(sim->parameters(), written);
  expectPages(pagesOf(written));
  EXPECT_EQ(driver->tabSelection(), 0);

  // A connect, with the port picked again inside its wait: the reopen cuts off
  // the setup answer still to come, and the connect fails after its wait.
  ASSERT_NO_FATAL_FAILURE(toggleTo(false));
  sim->clearRecord();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(连接按钮));
  ASSERT_TRUE(sim->waitUntil([&] { return !sim->commands().empty(); }, 3s));
  ASSERT_TRUE(driver->pick(串口号组合框, driver->comboSelection(串口号组合框)));
  ASSERT_TRUE(driver->clickTab(1));
  const auto [message, ms] = awaitOwnMessage(start);
  EXPECT_EQ(message, kInstrumentFailed);
  EXPECT_GE(ms, 1800);
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(3s));
  EXPECT_EQ(received(), std::vector<std::string>{kSetup});
  EXPECT_EQ(driver->tabSelection(), 1);

  sim->setReplyDelay(0ms);
  ASSERT_NO_FATAL_FAILURE(toggleTo(true));
  support::expectWholeCommands(*sim);
}

// ---------------------------------------------------------------- closing inside a wait

// Closing ends the program at once wherever it waits; it sends nothing on
// closing, so the record ends with what was sent before, whole.
struct CloseCase {
  const char* name;
  bool connectFirst;
  std::function<void(sim::InstrumentSim&)> fault;
  int button;
  std::function<bool(Driver&, sim::InstrumentSim&)> closeWhen;
  std::vector<std::string> commands;
};
void PrintTo(const CloseCase& row, std::ostream* os) { *os << row.name; }

class CloseInsideAWait : public WindowFaults, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseInsideAWait, EndsTheProgramAtOnceAndSendsNothingMore) {
  const CloseCase& row = GetParam();
  if (row.connectFirst) {
    ASSERT_NO_FATAL_FAILURE(connectAndWait());
  }
  row.fault(*sim);
  ASSERT_TRUE(driver->click(row.button));
  ASSERT_TRUE(waitFor([&] { return row.closeWhen(*driver, *sim); }, 6s)) << "the moment to close never came";
  const std::int64_t closedAt = sim::nowNs();
  ASSERT_TRUE(driver->closeWindow());
  const auto start = std::chrono::steady_clock::now();
  const auto code = driver->waitExit(5s);
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 0);
  EXPECT_LT(msSince(start), 3000);
  EXPECT_TRUE(sim->waitUntil([&] { return !sim->isOpen(); }, 2s)) << "the port stayed open";
  for (const auto& e : sim->events()) {
    if (e.kind == Kind::Received) {
      EXPECT_LT(e.tNs, closedAt) << "received after the close: " << ::testing::PrintToString(e.bytes);
    }
  }
  EXPECT_EQ(received(), row.commands);
  support::expectWholeCommands(*sim);
}

bool commandIn(sim::InstrumentSim& s) {
  if (s.commands().empty()) return false;
  std::this_thread::sleep_for(300ms);  // well inside the reply wait
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CloseInsideAWait,
    ::testing::Values(
        CloseCase{"InThePauseBeforeTheFirstCommand", false, [](sim::InstrumentSim&) {}, 连接按钮,
                  [](Driver&, sim::InstrumentSim&) { return true; }, {}},
        CloseCase{"WhileAWriteWaits", true, [](sim::InstrumentSim& s) { s.setMode(sim::Mode::Silent); }, 设置按钮,
                  [](Driver&, sim::InstrumentSim& s) { return commandIn(s); }, {replyOf(kDefaultFields)}},
        CloseCase{"WhileADisconnectWaits", true, [](sim::InstrumentSim& s) { s.setMode(sim::Mode::Silent); }, 连接按钮,
                  [](Driver&, sim::InstrumentSim& s) { return commandIn(s); }, {kWorking}},
        CloseCase{"WhileAStreamPoursIn", true, [](sim::InstrumentSim& s) { s.streamFor(10s, "0123456789"); }, 读取按钮,
                  [](Driver&, sim::InstrumentSim& s) { return commandIn(s); }, {kQuery}},
        CloseCase{"WithAFailureMessageUp", false, [](sim::InstrumentSim& s) { s.setMode(sim::Mode::NoSetting); },
                  连接按钮, [](Driver& d, sim::InstrumentSim&) { return d.messageBoxPresent(); }, {kSetup}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
