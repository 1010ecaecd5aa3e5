// The frame receiver with real watcher threads whose 4 ms quiet periods pass
// only when the test says so; this test's thread plays the window thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serial/frame_receiver.h"
#include "step_clock.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// The watchers' clock, with the steps these tests take.
class StepClock : public support::StepClock {
 public:
  // Lets n periods pass, one at a time, each to a watcher waiting for it; then
  // waits until that watcher counts again or has closed its frame.
  ::testing::AssertionResult advance(int n) {
    for (int i = 0; i < n; ++i) {
      if (!awaitWaiting(2s))
        return ::testing::AssertionFailure() << "no watcher counts quiet periods (period " << i + 1 << ")";
      if (!grantPeriods(1, true, 2s)) return ::testing::AssertionFailure() << "the watcher did not take period " << i + 1;
    }
    return ::testing::AssertionSuccess();
  }

  // One period to a waiting watcher that will not count another (it ends).
  ::testing::AssertionResult lastPeriod() {
    if (!awaitWaiting(2s)) return ::testing::AssertionFailure() << "no watcher counts quiet periods";
    if (!grantPeriods(1, false, 2s)) return ::testing::AssertionFailure() << "the watcher did not take its period";
    return ::testing::AssertionSuccess();
  }
};

// Lets its watchers go before it stops them: a watcher waiting for a period
// that will never be granted would otherwise hold up the stop for good.
struct Receiver : serial::FrameReceiver {
  Receiver(serial::RxFrame& frame, Hooks hooks, StepClock& steps)
      : serial::FrameReceiver(frame, std::move(hooks)), clock(steps) {}
  ~Receiver() {
    clock.release();
    stop();
  }
  StepClock& clock;
};

class FrameReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override { serial::gapTicks.store(20); }
  void TearDown() override { clock.release(); }

  serial::FrameReceiver::Hooks hooks() {
    return {[this](const std::string& text) { shown.push_back(text); }, [this] { clock.frameClosed(); },
            [this](std::int32_t) { clock.spinWait(); }, nullptr};
  }

  static void feed(serial::FrameReceiver& r, const std::string& bytes) {
    for (char c : bytes) r.onPortByte(static_cast<std::uint8_t>(c));
  }

  serial::RxFrame buffer;
  StepClock clock;
  std::vector<std::string> shown;  // the window's receive box, frame by frame
};

TEST_F(FrameReceiverTest, TwentyQuietPeriodsCloseTheFrameAndNotOneFewer) {
  Receiver r(buffer, hooks(), clock);
  feed(r, "+++@@@BBB=9600,none,9600,none");
  ASSERT_TRUE(clock.advance(19));
  r.deliver();
  EXPECT_EQ(clock.closed(), 0);
  EXPECT_TRUE(shown.empty());
  ASSERT_TRUE(clock.advance(1));
  EXPECT_EQ(clock.closed(), 1);
  EXPECT_EQ(r.frameReady(), 0) << "raised before the frame was shown";
  r.deliver();
  EXPECT_EQ(shown, std::vector<std::string>{"+++@@@BBB=9600,none,9600,none"});
  EXPECT_EQ(r.lastFrame(), "+++@@@BBB=9600,none,9600,none");
  EXPECT_EQ(r.frameReady(), 1);
}

TEST_F(FrameReceiverTest, AByteRestartsTheGapAndThePeriodRunningCounts) {
  Receiver r(buffer, hooks(), clock);
  feed(r, "ab");
  ASSERT_TRUE(clock.advance(12));
  feed(r, "c");  // arrives while the 13th period runs: that period still counts as one
  ASSERT_TRUE(clock.advance(19));
  EXPECT_EQ(clock.closed(), 0) << "the gap was not restarted by the byte";
  ASSERT_TRUE(clock.advance(1));
  r.deliver();
  EXPECT_EQ(shown, std::vector<std::string>{"abc"});
}

TEST_F(FrameReceiverTest, FrameKeepsTheFirst250BytesAndLeavesOutZeros) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  using namespace std::string_literals;
  std::string many;
  for (int i = 0; i < 300; ++i) many += static_cast<char>('A' + i % 26);
  const Case cases[] = {
      {"300 bytes", many, many.substr(0, 250)},
      {"zero bytes inside", "ab\0\0cd\0"s, "abcd"},
      {"only zero bytes", std::string(5, '\0'), ""},
      {"noise bytes kept as they came", "\x81,\xff\x80"s, "\x81,\xff\x80"},
  };
  Receiver r(buffer, hooks(), clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    feed(r, c.bytes);
    ASSERT_TRUE(clock.advance(20));
    r.deliver();
    EXPECT_EQ(shown, std::vector<std::string>{c.shown});
    EXPECT_EQ(r.frameReady(), 1) << "an empty frame still raises the flag";
  }
}

TEST_F(FrameReceiverTest, ANewByteClearsTheFlagAndOnlyTheNewestFrameRaisesIt) {
  Receiver r(buffer, hooks(), clock);
  feed(r, "first");
  ASSERT_TRUE(clock.advance(20));
  // Taken by its watcher, not yet shown, when the next frame begins.
  feed(r, "X");
  r.deliver();
  EXPECT_EQ(shown, std::vector<std::string>{"first"});
  EXPECT_EQ(r.frameReady(), 0) << "the older frame must not report itself closed over a newer one";
  ASSERT_TRUE(clock.advance(20));
  r.deliver();
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "X"}));
  EXPECT_EQ(r.frameReady(), 1);
  feed(r, "Y");
  EXPECT_EQ(r.frameReady(), 0);
}

TEST_F(FrameReceiverTest, AReopenDropsTheFrameBegunBeforeIt) {
  Receiver r(buffer, hooks(), clock);
  // Open when the port is reopened: neither shown nor answering the next command.
  feed(r, "+++@@@BBB=old");
  ASSERT_TRUE(clock.advance(10));
  r.discardOpenFrame();
  ASSERT_TRUE(clock.lastPeriod());  // its watcher ends at its next period
  r.setFrameReady(0);             // the next command goes out
  feed(r, "new");
  ASSERT_TRUE(clock.advance(19));
  EXPECT_EQ(clock.closed(), 0) << "the old frame's watcher still counted for the new frame";
  ASSERT_TRUE(clock.advance(1));
  r.deliver();
  EXPECT_EQ(shown, std::vector<std::string>{"new"});
  EXPECT_EQ(r.frameReady(), 1);

  // Closed but not yet delivered when the port is reopened.
  shown.clear();
  feed(r, "late");
  ASSERT_TRUE(clock.advance(20));
  r.discardOpenFrame();
  r.setFrameReady(0);
  r.deliver();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(r.frameReady(), 0);
}

TEST_F(FrameReceiverTest, BytesStillWaitingForTheWindowThreadKeepTheFrameOpen) {
  std::atomic<bool> waiting{false};
  serial::FrameReceiver::Hooks h = hooks();
  h.bytesWaiting = [&] { return waiting.load(); };
  Receiver r(buffer, h, clock);
  feed(r, "+");
  waiting = true;  // the window thread stalls with bytes queued for it
  ASSERT_TRUE(clock.advance(60));
  EXPECT_EQ(clock.closed(), 0) << "the frame closed while bytes were waiting to be handed over";
  waiting = false;
  feed(r, "++@@@BBB=9600");
  ASSERT_TRUE(clock.advance(20));
  r.deliver();
  EXPECT_EQ(shown, std::vector<std::string>{"+++@@@BBB=9600"});
}

TEST_F(FrameReceiverTest, EndedWatchersAreJoinedSoThreadsDoNotPileUp) {
  Receiver r(buffer, hooks(), clock);
  std::size_t most = 0;
  for (int i = 0; i < 15; ++i) {
    feed(r, "f" + std::to_string(i));
    most = std::max(most, r.watcherThreads());
    ASSERT_TRUE(clock.advance(20));
    r.deliver();
  }
  EXPECT_EQ(shown.size(), 15u);
  // A watcher returns just after handing its frame over; once those have had
  // the time, the next byte joins them all and only its own watcher is left.
  std::this_thread::sleep_for(200ms);
  feed(r, "last");
  EXPECT_EQ(r.watcherThreads(), 1u);
  EXPECT_LT(most, 15u) << "ended watchers were never joined";
}

TEST_F(FrameReceiverTest, StopEndsTheWatcherAtOnceShowingAndSettingNothing) {
  // Real busy waits and a gap of about a minute: a stop that waited for the gap
  // could not go unnoticed.
  serial::gapTicks.store(15000);
  serial::FrameReceiver::Hooks h = hooks();
  h.spinWait = [](std::int32_t micros) {
    const auto end = steady_clock::now() + microseconds(micros);
    while (steady_clock::now() < end) {
    }
  };
  Receiver r(buffer, h, clock);
  feed(r, "partial");
  const auto start = steady_clock::now();
  r.stop();
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 5000) << "stop waited for the gap";
  r.deliver();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(r.frameReady(), 0);
  EXPECT_EQ(r.watcherThreads(), 0u);
  serial::gapTicks.store(20);
  feed(r, "later");  // ignored once stopped
  EXPECT_EQ(r.watcherThreads(), 0u);
}

}  // namespace

TEST_F(FrameReceiverTest, TheFirstFrameAfterTheSendIsTheReplyHoweverLateTheWindowThreadLooks) {
  Receiver r(buffer, hooks(), clock);
  r.setFrameReady(0);
  r.clearReply();  // a command goes out
  // A reply in two pieces with a gap between them, both closed before the
  // stalled window thread delivers anything.
  feed(r, "V2.");
  ASSERT_TRUE(clock.advance(20));
  feed(r, "07\r\n");
  ASSERT_TRUE(clock.advance(20));
  EXPECT_FALSE(r.reply().has_value()) << "a frame counts once it is shown";
  r.deliver();
  EXPECT_EQ(shown, (std::vector<std::string>{"V2.", "07\r\n"}));
  EXPECT_EQ(r.lastFrame(), "07\r\n") << "the box shows the newest frame";
  ASSERT_TRUE(r.reply().has_value());
  EXPECT_EQ(*r.reply(), "V2.") << "the reply is the first frame after the send";
  EXPECT_EQ(r.frameReady(), 1);

  r.clearReply();  // the next command: its reply is the next frame
  feed(r, "setting\r\n");
  ASSERT_TRUE(clock.advance(20));
  r.deliver();
  EXPECT_EQ(r.reply().value_or(""), "setting\r\n");
}
