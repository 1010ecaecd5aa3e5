// The window's frame receiver, with real watcher threads on a clock the input
// drives, and mmsctl's quiet-gap frame on the same timeline. Both must make
// exactly the frames the rule gives: a frame opens with any byte, keeps its
// first 250 bytes without the zero bytes, and closes after gapTicks quiet
// periods; a reopen drops the open frame and the closed ones not yet shown.
//
// Input: line bytes, except 0xFF followed by
//   0xFF  a 0xFF byte on the line
//   0xFE  a reopen of the port (the window drops, then clears frameReady)
//   0xFD  the window thread delivers what has closed
//   n     n quiet periods (0 to 252)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "protocol/quiet_gap_frame.h"
#include "fuzz_support.h"
#include "serial/frame_receiver.h"
#include "step_clock.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kGapTicks = 20;  // as the window sets it
constexpr auto kPeriod = protocol::kQuietGap / kGapTicks;

// The watchers' clock, holding the driver to one watcher counting at a time.
class StepClock : public support::StepClock {
 public:
  // Until the open frame's watcher counts quiet periods.
  void awaitWatcher() {
    FUZZ_CHECK(awaitWaiting(10s) && waiting() == 1,
               "a new frame's watcher, and only it, counts quiet periods");
  }

  // Periods to the one waiting watcher, taken without a hand-over between them:
  // after them, the watcher counts on, closes its frame, or (its frame dropped)
  // ends. A frame closed too early leaves a period untaken and fails here.
  enum class After { Counts, Closes, Ends };
  void grant(int periods, After after) {
    FUZZ_CHECK(waiting() == 1, "exactly one watcher counts quiet periods");
    const int closedBefore = closed();
    FUZZ_CHECK(grantPeriods(periods, after != After::Ends, 10s),
               "the watcher takes every period up to its frame's close");
    FUZZ_CHECK(closed() == closedBefore + (after == After::Closes ? 1 : 0),
               "a frame closes after exactly gapTicks quiet periods");
    FUZZ_CHECK(waiting() == (after == After::Counts ? 1 : 0),
               "a watcher counts on only while its frame is open");
  }
};

// The rule, step by step.
struct Model {
  bool open = false;
  int quiet = 0;
  std::uint64_t begun = 0;
  std::string bytes;  // the open frame's first 250 bytes
  struct Closed {
    std::uint64_t number;
    std::string text;
  };
  std::deque<Closed> waiting;       // closed, not yet delivered
  std::vector<std::string> shown;   // delivered
  std::vector<std::string> closed;  // every frame the gap closed, shown or dropped
  int frameReady = 0;

  static std::string text(const std::string& bytes) {
    std::string t;
    for (char c : bytes)
      if (c != 0) t += c;
    return t;
  }
  void byte(std::uint8_t b) {
    frameReady = 0;
    if (!open) {
      open = true;
      ++begun;
      bytes.clear();
    }
    quiet = 0;
    if (bytes.size() < serial::kRxFrameSize) bytes += static_cast<char>(b);
  }
  // One quiet period; true when it closes the frame.
  bool period() {
    if (!open || ++quiet < kGapTicks) return false;
    open = false;
    waiting.push_back({begun, text(bytes)});
    closed.push_back(text(bytes));
    return true;
  }
  void deliver() {
    for (auto& c : waiting) {
      shown.push_back(c.text);
      if (c.number == begun) frameReady = 1;
    }
    waiting.clear();
  }
  void reopen() {
    open = false;
    waiting.clear();
    frameReady = 0;
  }
};

// mmsctl's frame on the same timeline: time moves one period at a time.
struct QuietGapLine {
  using Clock = protocol::QuietGapFrame::Clock;
  Clock::time_point now{};
  protocol::QuietGapFrame frame;
  std::vector<std::string> closed;

  void byte(std::uint8_t b) {
    const char c = static_cast<char>(b);
    frame.add(std::string_view(&c, 1), now);
  }
  void period() {
    now += kPeriod;
    if (frame.open() && now >= frame.closesAt()) closed.push_back(frame.take());
  }
  void reopen() { frame = protocol::QuietGapFrame(); }  // each wait begins with a fresh frame
};

bool isSubsequence(const std::string& part, const std::string& whole) {
  std::size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  serial::gapTicks.store(kGapTicks);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StepClock clock;
  std::vector<std::string> shown;
  serial::RxFrame buffer;
  serial::FrameReceiver receiver(
      buffer, {[&](const std::string& frame) { shown.push_back(frame); }, [&] { clock.frameClosed(); },
               [&](std::int32_t) { clock.spinWait(); }, nullptr});
  Model model;
  QuietGapLine line;
  std::string fed;

  const auto byte = [&](std::uint8_t b) {
    const bool opens = !model.open;
    receiver.onPortByte(b);
    model.byte(b);
    line.byte(b);
    fed += static_cast<char>(b);
    if (opens) clock.awaitWatcher();
  };
  const auto quiet = [&](int periods) {
    for (int i = 0; i < periods; ++i) line.period();
    // Up to the close at most: after it no watcher counts.
    if (!model.open) return;
    const int granted = std::min(periods, kGapTicks - model.quiet);
    bool closes = false;
    for (int i = 0; i < granted; ++i) closes = model.period();
    if (granted > 0) clock.grant(granted, closes ? StepClock::After::Closes : StepClock::After::Counts);
  };
  const auto deliver = [&] {
    receiver.deliver();
    model.deliver();
    FUZZ_CHECK(shown == model.shown, "the window shows exactly the frames the gap closed, oldest first");
    FUZZ_CHECK(shown.empty() || receiver.lastFrame() == shown.back(), "the last frame is the one shown last");
    FUZZ_CHECK(receiver.frameReady() == model.frameReady,
               "frameReady is raised by the newest frame begun only");
  };
  const auto reopen = [&] {
    const bool wasOpen = model.open;
    receiver.discardOpenFrame();
    receiver.setFrameReady(0);
    model.reopen();
    line.reopen();
    // The dropped frame's watcher ends at its next period, taking nothing.
    if (wasOpen) clock.grant(1, StepClock::After::Ends);
  };

  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0xFF) {
      byte(data[i]);
      continue;
    }
    if (++i == size) break;
    switch (data[i]) {
      case 0xFF: byte(0xFF); break;
      case 0xFE: reopen(); break;
      case 0xFD: deliver(); break;
      default: quiet(data[i]); break;
    }
  }
  quiet(kGapTicks);
  deliver();

  FUZZ_CHECK(line.closed == model.closed,
             "mmsctl's quiet-gap frame makes the same frames as the window's receiver");
  std::string all;
  for (const std::string& frame : shown) all += frame;
  FUZZ_CHECK(all.size() <= fed.size() && isSubsequence(all, fed),
             "the frames shown, end to end, are a subsequence of the bytes fed");

  clock.release();  // lets any watcher still counting see the stop
  receiver.stop();
  return 0;
}
