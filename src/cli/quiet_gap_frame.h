// A reply as a blocking client gathers it: open from its first byte, closed
// once the line has been quiet for 80 ms, at most 250 bytes kept, zero bytes
// left out; the window's frame receiver makes the same frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

class QuietGapFrame {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuietGap{80};
  static constexpr std::size_t kMaxBytes = 250;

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

}  // namespace cli
