// Connecting to the instrument, reading and writing its parameters and
// disconnecting, as a user does it: judged by what the simulated instrument
// recorded on its line and by what the window shows.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scenario_fixture.h"
#include "ui/main_window/control_ids.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Kind = sim::Event::Kind;

constexpr const char* kSetup = "+++@@@BBB=setting\r\n";
constexpr const char* kVersion = "+++@@@BBB=Ver\r\n";
constexpr const char* kQuery = "+++@@@BBB=?\r\n";
constexpr const char* kWorking = "+++@@@BBB=working\r\n";

const std::string kReopenFailed = "串口连接失败";
const std::string kInstrumentFailed =
    "连接失败！" + std::string(32, ' ') + "\r\n\r\n1.串口号是否正确？\r\n2.仪表是否处于设置模式？";
const std::string kPortFailed = "连接失败！" + std::string(31, ' ') +
                                "\r\n\r\n1.USB是否松动？\r\n2.串口号是否正确？\r\n3.串口号是否被占用？";
const std::string kNoReply = "Failed to set parameters！";
const std::string kBadTimeout = "未设置：超时时间须为0到10000的整数";
const std::string kBadPoll = "未设置：轮询间隔须为0到10000的整数";

constexpr std::array kActionButtons{连接按钮, 发送按钮, 设置按钮, 读取按钮, 设置按钮1, 读取按钮1};

// The simulated instrument's own defaults, and a set that no control shows by chance.
const std::vector<std::string> kDefaultFields{"9600", "none", "9600", "none", "9600", "none",
                                              "9600", "none", "9600", "none", "500",  "100"};
const std::vector<std::string> kDistinctFields{"19200", "odd", "38400",  "even", "57600", "odd",
                                               "115200", "even", "230400", "odd", "1500", "250"};

std::string joined(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) out += (out.empty() ? "" : ",") + f;
  return out;
}

std::string replyOf(const std::vector<std::string>& fields) { return "+++@@@BBB=" + joined(fields) + "\r\n"; }

// What both pages show: list selections in field order (COM1 baud, COM1 parity, ... COM5 parity)
// and the two time boxes.
struct Pages {
  std::array<int, 10> lists{};
  std::string timeout;
  std::string poll;
};

const Pages kDefaultPages{{3, 0, 3, 0, 3, 0, 3, 0, 3, 0}, "500", "100\r\n"};
const Pages kDistinctPages{{4, 1, 5, 2, 6, 1, 7, 2, 8, 1}, "1500", "250\r\n"};
const Pages kUntouchedPages{{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, "", ""};

int listId(int pageBase, int field) {
  const int port = field / 2 + 1;
  return field % 2 == 0 ? baudListId(pageBase, port) : parityListId(pageBase, port);
}

// Button, caption while it works, caption at rest.
struct Caption {
  int id;
  const char* working;
  const char* idle;
};
constexpr std::array kCaptions{
    Caption{连接按钮, "连接中", "连接"}, Caption{发送按钮, "发送中", "发送"},
    Caption{设置按钮, "设置中", "设置"},  Caption{读取按钮, "读取中", "读取"},
    Caption{设置按钮1, "设置中", "设置"}, Caption{读取按钮1, "读取中", "读取"},
};

const char* workingCaption(int id) {
  for (const auto& c : kCaptions)
    if (c.id == id) return c.working;
  return "";
}

// A command the program sent and how long the port had been closed before the
// open it came first after; -1 when it was not the first command after an open.
// The connect opens the port only for an instant before the first reopen, too
// briefly for the instrument to notice under load: when no close precedes an
// open, the time counts from `startNs` instead and covers both pauses.
struct SentCommand {
  std::string text;
  double closedMs = -1;
  bool fromStart = false;
};

std::vector<SentCommand> commandsWithReopens(const std::vector<sim::Event>& events, std::int64_t startNs) {
  std::vector<SentCommand> out;
  std::optional<std::int64_t> closedAt;
  SentCommand next;
  bool freshOpen = false;
  std::string line;
  for (const auto& e : events) {
    switch (e.kind) {
      case Kind::Closed: closedAt = e.tNs; break;
      case Kind::Opened:
        next.fromStart = !closedAt;
        next.closedMs = static_cast<double>(e.tNs - closedAt.value_or(startNs)) / 1e6;
        closedAt.reset();
        freshOpen = true;
        break;
      case Kind::Received:
        for (char c : e.bytes) {
          line += c;
          if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
            out.push_back(freshOpen ? SentCommand{line, next.closedMs, next.fromStart} : SentCommand{line});
            freshOpen = false;
            line.clear();
          }
        }
        break;
      case Kind::Sent: break;
    }
  }
  return out;
}

std::string sentText(const sim::InstrumentSim& s) {
  std::string out;
  for (const auto& e : s.events())
    if (e.kind == Kind::Sent) out += e.bytes;
  return out;
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class ConnectionTest : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(launch(english()));
  }
  virtual bool english() const { return false; }

  // A failed scenario tells what the line carried, to tell a program fault from a rig one.
  void TearDown() override {
    if (HasFailure() && sim) {
      const auto events = sim->events();
      const std::int64_t t0 = events.empty() ? 0 : events.front().tNs;
      std::cout << "instrument record (ms from its first event):\n";
      static constexpr const char* kNames[] = {"opened", "closed", "received", "sent"};
      for (std::size_t i = 0; i < events.size();) {
        std::size_t j = i + 1;
        std::string bytes = events[i].bytes;
        for (; j < events.size() && events[j].kind == events[i].kind && !bytes.empty() &&
               events[j].tNs - events[j - 1].tNs < 20'000'000;
             ++j)
          bytes += events[j].bytes;
        std::cout << "  " << static_cast<double>(events[i].tNs - t0) / 1e6 << " "
                  << kNames[static_cast<int>(events[i].kind)] << " " << ::testing::PrintToString(bytes) << "\n";
        i = j;
      }
    }
    Scenario::TearDown();
  }

  // Polls until pred() holds; the last poll decides. Gently: every poll costs the
  // program's window thread and the wine server work, and a busy rig stretches
  // the 80 ms quiet gap that ends the program's frames.
  static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return pred();
      std::this_thread::sleep_for(40ms);
    }
    return true;
  }

  ::testing::AssertionResult waitCaption(int id, const std::string& caption, std::chrono::milliseconds timeout) {
    std::string seen;
    if (waitFor([&] { return (seen = driver->text(id)) == caption; }, timeout))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "control " << id << " shows \"" << seen << "\", not \"" << caption
                                         << "\" after " << timeout.count() << " ms";
  }

  bool allActionButtons(bool enabled) {
    for (int id : kActionButtons)
      if (driver->enabled(id) != enabled) return false;
    return true;
  }

  // Every action button enabled and every caption but the connect button's at rest.
  bool atRest() {
    for (const auto& c : kCaptions)
      if (c.id != 连接按钮 && driver->text(c.id) != c.idle) return false;
    return allActionButtons(true);
  }

  ::testing::AssertionResult waitAtRest(std::chrono::milliseconds timeout) {
    if (waitFor([&] { return atRest() && !driver->messageBoxPresent(); }, timeout))
      return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "not at rest after " << timeout.count() << " ms:";
    for (const auto& c : kCaptions)
      failure << " [" << c.id << " \"" << driver->text(c.id) << "\" " << (driver->enabled(c.id) ? "on" : "off") << "]";
    if (const auto box = driver->waitMessageBox(0ms)) failure << " with a message box up: " << ::testing::PrintToString(*box);
    return failure;
  }

  // Idle: not connected, nothing working, port closed.
  void expectIdle() {
    EXPECT_EQ(driver->text(连接按钮), "连接");
    EXPECT_TRUE(atRest()) << "some action button is disabled or shows a working caption";
    EXPECT_FALSE(driver->messageBoxPresent());
    EXPECT_TRUE(sim->waitUntil([&] { return !sim->isOpen(); }, 2s)) << "the port stayed open";
  }

  void expectConnected() {
    EXPECT_EQ(driver->text(连接按钮), "断开");
    EXPECT_TRUE(atRest()) << "some action button is disabled or shows a working caption";
    EXPECT_FALSE(driver->messageBoxPresent());
    EXPECT_TRUE(sim->isOpen()) << "connected over a closed port";
  }

  // Connects through the button and clears the record, so that it then holds
  // only what follows. Call through ASSERT_NO_FATAL_FAILURE.
  void connectAndWait() {
    ASSERT_TRUE(driver->click(连接按钮));
    ASSERT_TRUE(waitCaption(连接按钮, "断开", 8s));
    ASSERT_FALSE(driver->messageBoxPresent()) << driver->waitMessageBox(0ms).value_or("");
    ASSERT_TRUE(waitAtRest(2s));
    sim->clearRecord();
  }

  // Clicks a button and follows it until everything is at rest again, checking
  // on the way that it showed its working caption with every action button disabled.
  void clickAndFollow(int button, std::chrono::milliseconds timeout = 10s) {
    ASSERT_TRUE(driver->click(button)) << "button " << button << " is disabled";
    ASSERT_TRUE(waitCaption(button, workingCaption(button), 2s));
    EXPECT_TRUE(allActionButtons(false)) << "an action button stayed enabled while button " << button << " works";
    ASSERT_TRUE(waitAtRest(timeout));
  }

  Pages pages(int pageBase) {
    Pages p;
    const int fields = pageBase == 2000 ? 10 : 6;
    p.lists.fill(-1);
    for (int f = 0; f < fields; ++f) p.lists[f] = driver->comboSelection(listId(pageBase, f));
    p.timeout = driver->text(pageBase + 142);
    p.poll = driver->text(pageBase + 144);
    return p;
  }

  void expectPages(const Pages& want) {
    const Pages four = pages(2000), two = pages(3000);
    EXPECT_EQ(four.lists, want.lists) << "four-master page";
    auto wantTwo = want.lists;
    for (int f = 6; f < 10; ++f) wantTwo[f] = -1;
    EXPECT_EQ(two.lists, wantTwo) << "two-master page";
    EXPECT_EQ(four.timeout, want.timeout);
    EXPECT_EQ(four.poll, want.poll);
    EXPECT_EQ(two.timeout, want.timeout);
    EXPECT_EQ(two.poll, want.poll);
  }

  // Texts of the commands received since the record was last cleared.
  std::vector<std::string> received() { return sim->commands(); }

  // Every command came first after its own reopen of the port, after the 200 ms
  // pause (both pauses of a connect when counted from the click). The instrument
  // notices a close only when it is next scheduled, so on a loaded machine the
  // pause it sees can be shorter: the bounds catch a missing pause, not jitter.
  void expectEachAfterAReopen() {
    for (const auto& c : commandsWithReopens(sim->events(), clickedNs)) {
      SCOPED_TRACE("command " + ::testing::PrintToString(c.text));
      if (c.fromStart) {
        ASSERT_NE(clickedNs, 0) << "no close before the first open: click through clickFromIdle()";
        EXPECT_GE(c.closedMs, 300) << "the port was not reopened after the connect opened it";
      } else {
        EXPECT_GE(c.closedMs, 100) << "-1: it was not the first command after a reopen";
      }
      EXPECT_LT(c.closedMs, 1500);
    }
  }

  // A click that may start a connect: the reopen checks count from it.
  bool clickFromIdle(int id) {
    clickedNs = sim::nowNs();
    return driver->click(id);
  }
  std::int64_t clickedNs = 0;

  // The message box's text once it shows, and how long after start it showed.
  std::pair<std::string, double> awaitMessage(std::chrono::steady_clock::time_point start,
                                              std::chrono::milliseconds timeout = 6s) {
    const auto text = driver->waitMessageBox(timeout);
    const double ms = msSince(start);
    return {text.value_or("<no message box within " + std::to_string(timeout.count()) + " ms>"), ms};
  }
};

// ---------------------------------------------------------------- connect

TEST_F(ConnectionTest, ConnectSendsTheThreeCommandsEachAfterAReopenAndFillsTheWindow) {
  ASSERT_TRUE(clickFromIdle(连接按钮));
  ASSERT_TRUE(waitCaption(连接按钮, "连接中", 2s));
  // Watch the whole connect: the buttons stay locked until the caption changes.
  bool lockedThroughout = true;
  std::string caption;
  ASSERT_TRUE(waitFor(
      [&] {
        caption = driver->text(连接按钮);
        if (caption != "连接中") return true;
        if (!allActionButtons(false) && driver->text(连接按钮) == "连接中") lockedThroughout = false;
        return false;
      },
      8s));
  EXPECT_TRUE(lockedThroughout) << "an action button was enabled while connecting";
  EXPECT_EQ(caption, "断开");
  ASSERT_TRUE(waitAtRest(2s));
  expectConnected();

  EXPECT_EQ(received(), (std::vector<std::string>{kSetup, kVersion, kQuery}));
  expectEachAfterAReopen();
  const auto events = sim->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, Kind::Opened) << "the connect opens the port before the handshake";
  EXPECT_EQ(sim->lastLineSettings().baud, 9600u);

  EXPECT_EQ(driver->text(版本号编辑框), "MMS-V1.23\r\n");
  expectPages(kDefaultPages);
  EXPECT_EQ(driver->text(发送数据文本框), kQuery);
  EXPECT_EQ(driver->text(接收数据文本框), replyOf(kDefaultFields));
  EXPECT_FALSE(driver->messageBoxPresent());
}

TEST_F(ConnectionTest, SilentInstrumentFailsTheConnectAfterTheReplyWait) {
  sim->setMode(sim::Mode::Silent);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(连接按钮));
  const auto [message, ms] = awaitMessage(start);
  EXPECT_EQ(message, kInstrumentFailed);
  EXPECT_GE(ms, 1800);
  EXPECT_LE(ms, 4000);
  EXPECT_EQ(driver->text(连接按钮), "连接") << "the box shows over an idle connect button";
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  expectIdle();
  EXPECT_EQ(received(), std::vector<std::string>{kSetup});
  EXPECT_EQ(driver->text(版本号编辑框), "");
  expectPages(kUntouchedPages);
}

TEST_F(ConnectionTest, AnswerWithoutSettingFailsAtOnceWithoutAskingTheVersion) {
  sim->setMode(sim::Mode::NoSetting);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(连接按钮));
  const auto [message, ms] = awaitMessage(start);
  EXPECT_EQ(message, kInstrumentFailed);
  EXPECT_LT(ms, 1500) << "the answer is judged when it comes, not after the 2 s wait";
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  expectIdle();
  EXPECT_EQ(received(), std::vector<std::string>{kSetup});
  EXPECT_EQ(driver->text(发送数据文本框), kSetup);
  EXPECT_EQ(driver->text(接收数据文本框), "+++@@@BBB=ERROR\r\n");
  EXPECT_EQ(driver->text(版本号编辑框), "");
}

TEST_F(ConnectionTest, UnansweredQueryStillConnectsAndLeavesThePagesAsTheyWere) {
  sim->setMode(sim::Mode::NoQueryAnswer);
  ASSERT_TRUE(driver->click(连接按钮));
  ASSERT_TRUE(waitCaption(连接按钮, "断开", 8s));
  ASSERT_TRUE(waitAtRest(2s));
  expectConnected();
  EXPECT_EQ(received(), (std::vector<std::string>{kSetup, kVersion, kQuery}));
  EXPECT_EQ(driver->text(版本号编辑框), "MMS-V1.23\r\n");
  expectPages(kUntouchedPages);
}

TEST_F(ConnectionTest, PortThatCannotBeOpenedShowsThePortMessage) {
  sim->makeUnopenable();
  ASSERT_TRUE(driver->click(连接按钮));
  const auto [message, ms] = awaitMessage(std::chrono::steady_clock::now());
  EXPECT_EQ(message, kPortFailed);
  // Until the box is closed the connect button is idle and the others still locked.
  EXPECT_EQ(driver->text(连接按钮), "连接");
  EXPECT_FALSE(driver->enabled(读取按钮));
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  expectIdle();
  EXPECT_EQ(sim->openCount(), 0);
  EXPECT_EQ(sim->received(), "");
}

// The port is lost just before one of the handshake's commands: the reopen
// fails, the connect ends at once with both messages and never shows "断开".
struct PortLoss {
  const char* name;
  std::function<bool(const sim::InstrumentSim&)> lostWhen;  // checked against the record
  std::vector<std::string> commandsBefore;
};
void PrintTo(const PortLoss& row, std::ostream* os) { *os << row.name; }


class PortLostDuringHandshake : public ConnectionTest, public ::testing::WithParamInterface<PortLoss> {};

TEST_P(PortLostDuringHandshake, EndsTheConnectAtOnceWithBothMessages) {
  const PortLoss& row = GetParam();
  ASSERT_TRUE(driver->click(连接按钮));
  // The reopen follows a 200 ms pause, time enough to take the port away.
  ASSERT_TRUE(sim->waitUntil([&] { return row.lostWhen(*sim); }, 8s));
  sim->makeUnopenable();

  bool showedConnected = false;
  std::optional<std::string> first;
  ASSERT_TRUE(waitFor(
      [&] {
        if (driver->text(连接按钮) == "断开") showedConnected = true;
        return (first = driver->waitMessageBox(0ms)).has_value();
      },
      6s))
      << "no message box";
  EXPECT_EQ(*first, kReopenFailed);
  ASSERT_TRUE(driver->closeMessageBox());
  const auto afterFirst = std::chrono::steady_clock::now();
  const auto [second, ms] = awaitMessage(afterFirst);
  EXPECT_EQ(second, kInstrumentFailed);
  EXPECT_LT(ms, 1500) << "the exchange must end with the failed reopen, not after the 2 s wait";
  if (driver->text(连接按钮) == "断开") showedConnected = true;
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  EXPECT_FALSE(showedConnected) << "the connect button read 断开 over a lost port";
  expectIdle();
  EXPECT_EQ(received(), row.commandsBefore);
}

bool sentIncludes(const sim::InstrumentSim& s, const std::string& reply) {
  return sentText(s).find(reply) != std::string::npos;
}

INSTANTIATE_TEST_SUITE_P(
    Connection, PortLostDuringHandshake,
    ::testing::Values(
        PortLoss{"BeforeSetup", [](const sim::InstrumentSim& s) { return s.openCount() >= 1; }, {}},
        PortLoss{"BeforeVersion", [](const sim::InstrumentSim& s) { return sentIncludes(s, "setting ok\r\n"); },
                 {kSetup}},
        PortLoss{"BeforeQuery", [](const sim::InstrumentSim& s) { return sentIncludes(s, "MMS-V1.23\r\n"); },
                 {kSetup, kVersion}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- disconnect

class Disconnect : public ConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Disconnect, SendsTheWorkingCommandAndClosesThePortWhetherOrNotAnswered) {
  const bool answered = GetParam();
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  if (!answered) sim->setMode(sim::Mode::Silent);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(连接按钮));
  ASSERT_TRUE(waitFor([&] { return !driver->enabled(连接按钮); }, 2s)) << "buttons not locked while disconnecting";
  ASSERT_TRUE(waitCaption(连接按钮, "连接", 5s));
  ASSERT_TRUE(waitAtRest(2s));
  const double ms = msSince(start);
  expectIdle();
  EXPECT_EQ(received(), std::vector<std::string>{kWorking});
  expectEachAfterAReopen();
  EXPECT_EQ(driver->text(发送数据文本框), kWorking);
  if (answered) {
    EXPECT_LT(ms, 1800);
    EXPECT_EQ(driver->text(接收数据文本框), "working ok\r\n");
  } else {
    EXPECT_GE(ms, 1800) << "an unanswered working command is waited for";
    EXPECT_EQ(driver->text(接收数据文本框), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Connection, Disconnect, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Answered" : "Silent"; });

// ---------------------------------------------------------------- read

struct ReadCase {
  const char* name;
  int button;
  bool connectFirst;  // by the connect button; otherwise the read connects
};
void PrintTo(const ReadCase& row, std::ostream* os) { *os << row.name; }


class Read : public ConnectionTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Read, ShowsWhatTheInstrumentHoldsOnBothPages) {
  const ReadCase& row = GetParam();
  if (row.connectFirst) {
    ASSERT_NO_FATAL_FAILURE(connectAndWait());
  }
  sim->setParameters(kDistinctFields);
  if (row.button == 读取按钮1) {
    ASSERT_TRUE(driver->selectTab(0));
  }
  if (row.button == 读取按钮) {
    ASSERT_TRUE(driver->selectTab(1));
  }

  ASSERT_TRUE(clickFromIdle(row.button));
  ASSERT_TRUE(waitCaption(row.button, "读取中", 2s));
  EXPECT_EQ(driver->text(读取按钮), "读取中") << "the four-master handler does the work";
  EXPECT_TRUE(allActionButtons(false));
  ASSERT_TRUE(waitAtRest(10s));

  expectConnected();
  const std::vector<std::string> handshake{kSetup, kVersion, kQuery};
  std::vector<std::string> want = row.connectFirst ? std::vector<std::string>{} : handshake;
  want.push_back(kQuery);
  EXPECT_EQ(received(), want);
  expectEachAfterAReopen();
  expectPages(kDistinctPages);
  EXPECT_EQ(driver->text(发送数据文本框), kQuery);
  EXPECT_EQ(driver->text(接收数据文本框), replyOf(kDistinctFields));
}

INSTANTIATE_TEST_SUITE_P(Connection, Read,
                         ::testing::Values(ReadCase{"FourMasterPageConnected", 读取按钮, true},
                                           ReadCase{"TwoMasterPageConnected", 读取按钮1, true},
                                           ReadCase{"FourMasterPageDisconnected", 读取按钮, false},
                                           ReadCase{"TwoMasterPageDisconnected", 读取按钮1, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- write

class Write : public ConnectionTest, public ::testing::WithParamInterface<int> {};

// The write is built from the four-master page whichever page's button is used;
// the read that follows fills the two-master page, which was never touched.
TEST_P(Write, SendsTheEditedSetAndShowsItReadBack) {
  const int button = GetParam();
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  ASSERT_TRUE(driver->selectTab(1));
  const std::array<std::pair<int, int>, 8> picks{{{COM1波特率组合框, 4}, {COM1校验位组合框, 2},
                                                  {COM2波特率组合框, 0}, {COM3校验位组合框, 1},
                                                  {COM4波特率组合框, 8}, {COM4校验位组合框, 2},
                                                  {COM5波特率组合框, 7}, {COM5校验位组合框, 1}}};
  for (auto [id, index] : picks) ASSERT_TRUE(driver->pick(id, index)) << id;
  // Blanks and the line end around a valid time are not sent; the limits are.
  ASSERT_TRUE(driver->setText(超时时间编辑框, " 10000 "));
  ASSERT_TRUE(driver->setText(轮询间隔编辑框, "0\r\n"));
  ASSERT_TRUE(driver->sync());
  if (button == 设置按钮1) {
    ASSERT_TRUE(driver->selectTab(0));
  }

  ASSERT_TRUE(driver->click(button));
  ASSERT_TRUE(waitCaption(button, "设置中", 2s));
  EXPECT_EQ(driver->text(设置按钮), "设置中");
  EXPECT_TRUE(allActionButtons(false));
  ASSERT_TRUE(waitAtRest(10s));

  expectConnected();
  const std::vector<std::string> written{"19200", "even", "1200", "none", "9600", "odd",
                                         "230400", "even", "115200", "odd", "10000", "0"};
  EXPECT_EQ(received(), (std::vector<std::string>{replyOf(written), kQuery}));
  expectEachAfterAReopen();
  EXPECT_EQ(sim->parameters(), written) << "the instrument did not store the write";
  expectPages(Pages{{4, 2, 0, 0, 3, 1, 8, 2, 7, 1}, "10000", "0\r\n"});
  EXPECT_EQ(driver->text(发送数据文本框), kQuery);
}

INSTANTIATE_TEST_SUITE_P(Connection, Write, ::testing::Values(设置按钮, 设置按钮1),
                         [](const auto& p) { return p.param == 设置按钮 ? "FourMasterPage" : "TwoMasterPage"; });

struct WriteBackCase {
  const char* name;
  int button;
  bool connectFirst;
  std::vector<std::string> fields;  // the instrument's set
};
void PrintTo(const WriteBackCase& row, std::ostream* os) { *os << row.name; }


class WriteBack : public ConnectionTest, public ::testing::WithParamInterface<WriteBackCase> {};

// The poll box holds the reply's last field with its line end; the write sends
// the value alone.
TEST_P(WriteBack, WriteRightAfterConnectingSendsTheInstrumentsValuesBack) {
  const WriteBackCase& row = GetParam();
  sim->setParameters(row.fields);
  if (row.connectFirst) {
    ASSERT_NO_FATAL_FAILURE(connectAndWait());
    EXPECT_EQ(driver->text(轮询间隔编辑框), row.fields[11] + "\r\n");
  }
  ASSERT_TRUE(clickFromIdle(row.button));
  ASSERT_TRUE(waitCaption(row.button, "设置中", 2s));
  ASSERT_TRUE(waitAtRest(12s));
  expectConnected();

  std::vector<std::string> want =
      row.connectFirst ? std::vector<std::string>{} : std::vector<std::string>{kSetup, kVersion, kQuery};
  want.push_back(replyOf(row.fields));
  want.push_back(kQuery);
  EXPECT_EQ(received(), want);
  expectEachAfterAReopen();
  EXPECT_EQ(sim->parameters(), row.fields);
}

INSTANTIATE_TEST_SUITE_P(Connection, WriteBack,
                         ::testing::Values(WriteBackCase{"ConnectedByTheButton", 设置按钮, true, kDefaultFields},
                                           WriteBackCase{"ConnectedByTheWrite", 设置按钮1, false, kDistinctFields}),
                         [](const auto& p) { return std::string(p.param.name); });

// A write that cannot go to the instrument is refused before anything is sent;
// the session stays connected and at rest.
struct Refusal {
  const char* name;
  int button;
  std::vector<std::string> instrument;  // what the connect loads into the pages
  int box;                              // 0: no edit
  const char* text;
  std::string message;
};
void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }


class RefusedWrite : public ConnectionTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedWrite, ShowsWhyAndSendsNothing) {
  const Refusal& row = GetParam();
  sim->setParameters(row.instrument);
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  if (row.box) {
    ASSERT_TRUE(driver->setText(row.box, row.text));
  }
  ASSERT_TRUE(driver->sync());
  ASSERT_TRUE(driver->click(row.button));
  const auto [message, ms] = awaitMessage(std::chrono::steady_clock::now(), 4s);
  EXPECT_EQ(message, row.message);
  EXPECT_EQ(sim->received(), "") << "a refused write reached the line";
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(3s));
  expectConnected();
  EXPECT_EQ(sim->received(), "");
  if (row.box) {
    EXPECT_EQ(driver->text(row.box), row.text) << "the box keeps what the user typed";
  }
}

std::vector<std::string> withField(std::vector<std::string> fields, int field, const char* value) {
  fields[static_cast<std::size_t>(field)] = value;
  return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Connection, RefusedWrite,
    ::testing::Values(
        Refusal{"EmptyTimeout", 设置按钮, kDefaultFields, 超时时间编辑框, "", kBadTimeout},
        Refusal{"TimeoutWithAComma", 设置按钮1, kDefaultFields, 超时时间编辑框, "12,3", kBadTimeout},
        // Texts the time boxes keep as typed, yet no plain number for the instrument.
        Refusal{"TimeoutWithDecimals", 设置按钮, kDefaultFields, 超时时间编辑框, "5.5", kBadTimeout},
        Refusal{"TimeoutWithASign", 设置按钮1, kDefaultFields, 超时时间编辑框, "+12", kBadTimeout},
        Refusal{"PollNotANumber", 设置按钮1, kDefaultFields, 轮询间隔编辑框, "abc", kBadPoll},
        Refusal{"PollInFullWidthDigits", 设置按钮, kDefaultFields, 轮询间隔编辑框, "１００", kBadPoll},
        Refusal{"PollNegative", 设置按钮, kDefaultFields, 轮询间隔编辑框, "-0", kBadPoll},
        // A list is left without a selection when the instrument reports a value it lacks.
        Refusal{"Com4WithoutBaud", 设置按钮, withField(kDefaultFields, 6, "123"), 0, "",
                "未设置：请选择COM4的波特率"},
        Refusal{"Com5WithoutParity", 设置按钮1, withField(kDefaultFields, 9, "NONE"), 0, "",
                "未设置：请选择COM5的校验位"},
        Refusal{"Com1WithoutBaud", 设置按钮, withField(kDefaultFields, 0, "96"), 0, "",
                "未设置：请选择COM1的波特率"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- no reply

class SilentWhileConnected : public ConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(SilentWhileConnected, ReportsTheMissingReplyAndFallsBackToIdle) {
  const int button = GetParam();
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  sim->setMode(sim::Mode::Silent);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(button));
  const auto [message, ms] = awaitMessage(start);
  EXPECT_EQ(message, kNoReply);
  EXPECT_GE(ms, 1800);
  EXPECT_LE(ms, 4000);
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  expectIdle();
  const bool isRead = button == 读取按钮 || button == 读取按钮1;
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0], isRead ? std::string(kQuery) : replyOf(kDefaultFields));
}

INSTANTIATE_TEST_SUITE_P(Connection, SilentWhileConnected, ::testing::Values(读取按钮, 设置按钮, 读取按钮1, 设置按钮1),
                         [](const auto& p) {
                           switch (p.param) {
                             case 读取按钮: return "ReadFourMasterPage";
                             case 设置按钮: return "WriteFourMasterPage";
                             case 读取按钮1: return "ReadTwoMasterPage";
                             default: return "WriteTwoMasterPage";
                           }
                         });

TEST_F(ConnectionTest, LateReplyFailsTheReadYetStillShowsInTheReceiveBox) {
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  sim->setParameters(kDistinctFields);
  sim->setReplyDelay(2500ms);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(读取按钮));
  const auto [message, ms] = awaitMessage(start);
  EXPECT_EQ(message, kNoReply);
  EXPECT_GE(ms, 1800);
  EXPECT_LE(ms, 4000);
  // The port stays open while the message shows, so the reply still arrives.
  const std::string reply = replyOf(kDistinctFields);
  ASSERT_TRUE(sim->waitUntil([&] { return sentText(*sim) == reply; }, 3s));
  EXPECT_TRUE(waitFor([&] { return driver->text(接收数据文本框) == reply; }, 1s))
      << "receive box: " << ::testing::PrintToString(driver->text(接收数据文本框));
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  expectIdle();
  expectPages(kDefaultPages);
}

// ---------------------------------------------------------------- reply shapes

TEST_F(ConnectionTest, ReplySplitByAPauseIsTakenUpToThePause) {
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  sim->setParameters(kDistinctFields);
  const std::string first = "+++@@@BBB=19200,odd,38400,";
  sim->setSplit(first.size(), 150ms);
  ASSERT_NO_FATAL_FAILURE(clickAndFollow(读取按钮));
  expectConnected();
  // Fields 0-2 come from the first piece; everything after keeps its value.
  expectPages(Pages{{4, 1, 5, 0, 3, 0, 3, 0, 3, 0}, "500", "100\r\n"});
  const std::string reply = replyOf(kDistinctFields);
  ASSERT_TRUE(sim->waitUntil([&] { return sentText(*sim) == reply; }, 3s));
  EXPECT_TRUE(waitFor([&] { return driver->text(接收数据文本框) == reply.substr(first.size()); }, 1s))
      << "receive box: " << ::testing::PrintToString(driver->text(接收数据文本框));
}

struct Shape {
  const char* name;
  std::function<void(sim::InstrumentSim&)> set;
  std::function<std::string(const std::string& sent)> shown;
};
void PrintTo(const Shape& row, std::ostream* os) { *os << row.name; }


class ReplyShape : public ConnectionTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(ReplyShape, ReceiveBoxShowsTheFrameAsTheReceiverKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  GetParam().set(*sim);
  ASSERT_NO_FATAL_FAILURE(clickAndFollow(读取按钮));
  expectConnected();
  const std::string sent = sentText(*sim);
  EXPECT_EQ(driver->text(接收数据文本框), GetParam().shown(sent));
}

INSTANTIATE_TEST_SUITE_P(
    Connection, ReplyShape,
    ::testing::Values(
        Shape{"Overlong", [](sim::InstrumentSim& s) { s.setOverlongReply(300); },
              [](const std::string& sent) {
                EXPECT_EQ(sent.size(), 300u);
                return sent.substr(0, 250);
              }},
        Shape{"WithZeroBytes", [](sim::InstrumentSim& s) { s.setZeroBytesInReplies(true); },
              [](const std::string& sent) {
                EXPECT_NE(sent.find('\0'), std::string::npos) << "the instrument sent no zero byte";
                return replyOf(kDefaultFields);
              }}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- closing while waiting

class CloseWhileWaiting : public ConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseWhileWaiting, EndsCleanlyAndSendsNothingMore) {
  const bool duringRead = GetParam();
  if (duringRead) {
    ASSERT_NO_FATAL_FAILURE(connectAndWait());
  }
  sim->setMode(sim::Mode::Silent);
  const std::string awaited = duringRead ? kQuery : kSetup;
  ASSERT_TRUE(driver->click(duringRead ? 读取按钮 : 连接按钮));
  ASSERT_TRUE(sim->waitUntil([&] { return !sim->commands().empty(); }, 5s));
  std::this_thread::sleep_for(300ms);  // well inside the reply wait
  const std::int64_t closedAt = sim::nowNs();
  ASSERT_TRUE(driver->closeWindow());
  const auto code = driver->waitExit(5s);
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(sim->waitUntil([&] { return !sim->isOpen(); }, 2s)) << "the port stayed open";
  std::this_thread::sleep_for(300ms);
  for (const auto& e : sim->events()) {
    if (e.kind == Kind::Received) {
      EXPECT_LT(e.tNs, closedAt) << "received after the close: " << ::testing::PrintToString(e.bytes);
    }
  }
  EXPECT_EQ(received(), std::vector<std::string>{awaited});
}

INSTANTIATE_TEST_SUITE_P(Connection, CloseWhileWaiting, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "DuringRead" : "DuringConnect"; });

// ---------------------------------------------------------------- faults the window must not hide

// Line noise in a parameter reply stays inside the field it came in: no comma
// is lost, no field moves.
TEST_F(ConnectionTest, StrayBytesInAReplyLandFieldByField) {
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  std::vector<std::string> noisy = kDistinctFields;
  noisy[1] = "odd\x81";           // a lead byte with the comma after it
  noisy[4] = "\x80" "57600\xff";
  noisy[9] = "odd\x81";           // just before the timeout's comma
  sim->setParameters(noisy);
  ASSERT_NO_FATAL_FAILURE(clickAndFollow(读取按钮));
  expectConnected();
  expectPages(kDistinctPages);
  // Shown as text, a byte that is no character of the line's code page is
  // U+FFFD and nothing around it changes (0x80 is the euro sign there).
  EXPECT_EQ(driver->text(接收数据文本框),
            "+++@@@BBB=19200,odd\uFFFD,38400,even,\u20AC57600\uFFFD,odd,115200,even,230400,odd\uFFFD,1500,250\r\n");
}

// A read that connects first stays one transaction: its buttons stay locked
// from the click through the connect and its own wait, and it fails once.
TEST_F(ConnectionTest, ReadWhileIdleKeepsItsButtonsLockedAndFailsOnce) {
  sim->setMode(sim::Mode::NoQueryAnswer);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(clickFromIdle(读取按钮));
  ASSERT_TRUE(waitCaption(读取按钮, "读取中", 2s));  // the click has been taken
  std::vector<int> unlocked;
  bool clickedAgain = false;
  ASSERT_TRUE(waitFor(
      [&] {
        if (driver->messageBoxPresent()) return true;
        for (int id : kActionButtons)
          if (driver->enabled(id)) unlocked.push_back(id);
        // What a person would do when a button looks usable.
        if (!clickedAgain) clickedAgain = driver->click(读取按钮);
        return false;
      },
      12s))
      << "no message box";
  const double ms = msSince(start);
  EXPECT_TRUE(unlocked.empty()) << "action buttons enabled during the read: " << ::testing::PrintToString(unlocked);
  EXPECT_FALSE(clickedAgain) << "a second read could start inside the first";
  EXPECT_GE(ms, 3500) << "both the handshake's query and the read's own query are waited for";
  EXPECT_EQ(driver->waitMessageBox(0ms).value_or(""), kNoReply);
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(driver->messageBoxPresent()) << "a second failure message";
  expectIdle();
  EXPECT_EQ(received(), (std::vector<std::string>{kSetup, kVersion, kQuery, kQuery}));
}

// A reply still arriving when the port is reopened is cut by the close; what
// came of it before must not answer the exchange.
TEST_F(ConnectionTest, AFrameCutByAReopenIsNotTakenAsTheReply) {
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  sim->setParameters(kDistinctFields);
  sim->setByteSpacing(20ms);  // the reply takes about 1.5 s to come
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(读取按钮));
  ASSERT_TRUE(sim->waitUntil([&] { return sentText(*sim).size() >= 20; }, 5s));
  // Picking the port in use again reopens it, with the reply half through.
  ASSERT_TRUE(driver->pick(串口号组合框, driver->comboSelection(串口号组合框)));
  const auto [message, ms] = awaitMessage(start);
  EXPECT_EQ(message, kNoReply);
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  expectPages(kDefaultPages);  // nothing of the cut reply reached the pages
}

// A reply with no quiet gap never closes a frame: the wait still ends after
// its 2 s, and the window keeps answering all along.
TEST_F(ConnectionTest, EndlessReplyEndsTheWaitAfterTwoSecondsAndTheWindowKeepsAnswering) {
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  sim->setOverlongReply(9600);  // about 10 s of bytes at 9600 baud
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(读取按钮));
  double slowest = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        const auto asked = std::chrono::steady_clock::now();
        driver->text(读取按钮);
        slowest = std::max(slowest, msSince(asked));
        return driver->messageBoxPresent();
      },
      8s))
      << "no message box";
  const double ms = msSince(start);
  EXPECT_EQ(driver->waitMessageBox(0ms).value_or(""), kNoReply);
  EXPECT_GE(ms, 1800);
  EXPECT_LT(ms, 4000) << "the wait followed the stream instead of its bound";
  EXPECT_LT(slowest, 1000) << "the window stopped answering while bytes streamed in";
  EXPECT_GT(sentText(*sim).size(), 1000u) << "the instrument did not stream";
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitAtRest(2s));
  expectIdle();
}

// The instrument is unplugged: its port can no longer be opened. Each
// operation ends at once with its messages, and the window is idle and usable.
struct Vanish {
  const char* name;
  bool connectFirst;
  int button;
  std::vector<std::string> messages;  // in the order they show
};
void PrintTo(const Vanish& row, std::ostream* os) { *os << row.name; }

class VanishedInstrument : public ConnectionTest, public ::testing::WithParamInterface<Vanish> {};

TEST_P(VanishedInstrument, EndsAtOnceWithItsMessagesAndAnIdleWindow) {
  const Vanish& row = GetParam();
  if (row.connectFirst) {
    ASSERT_NO_FATAL_FAILURE(connectAndWait());
  }
  sim->vanish();
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver->click(row.button));
  for (const std::string& want : row.messages) {
    const auto [message, ms] = awaitMessage(start);
    EXPECT_EQ(message, want);
    EXPECT_LT(ms, 1500) << "waited for an answer that could not come";
    ASSERT_TRUE(driver->closeMessageBox());
    start = std::chrono::steady_clock::now();
  }
  ASSERT_TRUE(waitAtRest(2s));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(driver->messageBoxPresent()) << driver->waitMessageBox(0ms).value_or("");
  EXPECT_EQ(driver->text(连接按钮), "连接");
}

INSTANTIATE_TEST_SUITE_P(
    Connection, VanishedInstrument,
    ::testing::Values(Vanish{"Connect", false, 连接按钮, {kPortFailed}},
                      Vanish{"Read", true, 读取按钮, {kReopenFailed, kNoReply}},
                      Vanish{"Write", true, 设置按钮1, {kReopenFailed, kNoReply}},
                      Vanish{"Disconnect", true, 连接按钮, {kReopenFailed}},
                      Vanish{"Send", true, 发送按钮, {kReopenFailed}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- English build

class EnglishConnectionTest : public ConnectionTest {
 protected:
  bool english() const override { return true; }
};

TEST_F(EnglishConnectionTest, CaptionsAndMessagesFollowTheLanguage) {
  sim->setMode(sim::Mode::NoSetting);
  ASSERT_TRUE(driver->click(连接按钮));
  const auto [message, ms] = awaitMessage(std::chrono::steady_clock::now());
  EXPECT_EQ(message, "Connection failed！" + std::string(32, ' ') +
                         "\r\n\r\n1.Is the serial port number correct？\r\n2.Is the instrument in setup mode？");
  ASSERT_TRUE(driver->closeMessageBox());
  ASSERT_TRUE(waitCaption(连接按钮, "Connect", 2s));

  sim->setMode(sim::Mode::Normal);
  ASSERT_TRUE(driver->click(连接按钮));
  ASSERT_TRUE(waitCaption(连接按钮, "Connect...", 2s));
  ASSERT_TRUE(waitCaption(连接按钮, "Disconnect", 8s));
  ASSERT_TRUE(driver->click(读取按钮));
  ASSERT_TRUE(waitCaption(读取按钮, "Read...", 2s));
  ASSERT_TRUE(waitCaption(读取按钮, "Read", 5s));
  ASSERT_TRUE(driver->click(连接按钮));
  ASSERT_TRUE(waitCaption(连接按钮, "Connect", 5s));
  EXPECT_TRUE(sim->waitUntil([&] { return !sim->isOpen(); }, 2s));
}

}  // namespace
}  // namespace e2e
