// A reply as a blocking client gathers it: open from its first byte, closed
// once the line has been quiet for the quiet gap, the first kFrameLimit bytes
// kept, zero bytes left out; the window's frame receiver makes the same frame
// by the same rule (keptBytes, frameText). Every link of mmsctl, serial or
// network, waits for its reply through ReplyWait.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/wire.h"

namespace protocol {

// How many of these bytes a frame that holds `held` bytes keeps.
inline std::size_t keptBytes(std::size_t held, std::size_t arriving) {
  return std::min(arriving, kFrameLimit - std::min(held, kFrameLimit));
}

// The frame's bytes as text: zero bytes are left out, every other byte kept.
std::string frameText(const std::uint8_t* bytes, std::size_t length);

class QuietGapFrame {
 public:
  using Clock = std::chrono::steady_clock;
  void add(std::string_view bytes, Clock::time_point at);
  bool open() const { return open_; }
  // When the frame closes if no byte comes before.
  Clock::time_point closesAt() const { return lastByte_ + kQuietGap; }
  // The frame's bytes; the next byte begins a new frame.
  std::string take();

 private:
  std::string bytes_;
  bool open_ = false;
  Clock::time_point lastByte_{};
};

// One reply wait from the moment the command is on the line: the first frame
// that closes within kReplyWait answers it; one still open when the wait runs
// out answers nothing, as the window requires.
class ReplyWait {
 public:
  using Clock = QuietGapFrame::Clock;
  explicit ReplyWait(Clock::time_point start) : deadline_(start + kReplyWait) {}
  void add(std::string_view bytes, Clock::time_point at) { frame_.add(bytes, at); }
  // Until when to wait for more bytes.
  Clock::time_point wakeAt() const { return frame_.open() ? std::min(deadline_, frame_.closesAt()) : deadline_; }
  // At `now`: the reply (a frame), or the end of the wait (an empty frame with
  // ended set), or neither yet.
  struct Result {
    bool ended = false;
    std::optional<std::string> frame;
  };
  Result look(Clock::time_point now) {
    if (frame_.open() && now >= frame_.closesAt()) {
      if (frame_.closesAt() <= deadline_) return {true, frame_.take()};
      return {true, std::nullopt};
    }
    return {now >= deadline_, std::nullopt};
  }

 private:
  Clock::time_point deadline_;
  QuietGapFrame frame_;
};

}  // namespace protocol
