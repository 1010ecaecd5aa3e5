// A reply as a blocking client gathers it: open from its first byte, closed
// once the line has been quiet for the quiet gap, the first kFrameLimit bytes
// kept, zero bytes left out; the window's frame receiver makes the same frame
// by the same rule (keptBytes, frameText).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/wire.h"

namespace serial {

// How many of these bytes a frame that holds `held` bytes keeps.
inline std::size_t keptBytes(std::size_t held, std::size_t arriving) {
  return std::min(arriving, protocol::kFrameLimit - std::min(held, protocol::kFrameLimit));
}

class QuietGapFrame {
 public:
  using Clock = std::chrono::steady_clock;
  void add(std::string_view bytes, Clock::time_point at);
  bool open() const { return open_; }
  // When the frame closes if no byte comes before.
  Clock::time_point closesAt() const { return lastByte_ + protocol::kQuietGap; }
  // The frame's bytes; the next byte begins a new frame.
  std::string take();

 private:
  std::string bytes_;
  bool open_ = false;
  Clock::time_point lastByte_{};
};

}  // namespace serial
