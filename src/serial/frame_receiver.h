// Gathers received bytes into frames that a quiet gap closes.
//
// Bytes arrive one by one on the window thread (onPortByte). The first byte of
// a frame starts a watcher thread that counts quiet 4 ms periods; every byte
// restarts the count. Once gapTicks periods pass without a byte, the watcher
// takes the frame and asks for it to be delivered; the window thread then
// shows it (deliver) and raises frameReady.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire.h"

namespace serial {

inline constexpr std::size_t kRxFrameSize = protocol::kFrameLimit;

struct RxFrame {
  std::array<std::uint8_t, kRxFrameSize> bytes{};
  std::uint8_t count = 0;
};

// Quiet 4 ms periods that close a frame; set once at window creation, read by
// the watcher threads afterwards.
extern std::atomic<std::int32_t> gapTicks;

inline constexpr std::int32_t kQuietPeriodMicros = 4000;
// The quiet periods of the quiet gap: the value gapTicks is set to.
inline constexpr std::int32_t kGapTicks =
    static_cast<std::int32_t>(protocol::kQuietGap / std::chrono::microseconds(kQuietPeriodMicros));
static_assert(kGapTicks * kQuietPeriodMicros == std::chrono::microseconds(protocol::kQuietGap).count());

class FrameReceiver {
 public:
  struct Hooks {
    // Window thread, inside deliver(): show the frame's bytes.
    std::function<void(const std::string& frame)> show;
    // Watcher thread: a closed frame waits; have the window thread call
    // deliver() soon. Must not wait for the window thread.
    std::function<void()> frameClosed;
    // Watcher thread: busy-wait this many microseconds (the clock seam).
    std::function<void(std::int32_t micros)> spinWait;
    // Any thread: bytes have arrived that the window thread has not been handed
    // yet. Optional.
    std::function<bool()> bytesWaiting;
  };

  // frame: the receive buffer (built before the window, freed after it).
  FrameReceiver(RxFrame& frame, Hooks hooks);
  ~FrameReceiver();
  FrameReceiver(const FrameReceiver&) = delete;
  FrameReceiver& operator=(const FrameReceiver&) = delete;

  // Window thread: one received byte.
  void onPortByte(std::uint8_t value);

  // Window thread: shows the frames closed since the last call, oldest first,
  // and raises frameReady when the newest frame begun is among them.
  void deliver();

  // Window thread, at a reopen of the port: the frame begun before it, and any
  // closed one not yet delivered, are dropped unshown, so that only bytes of
  // the new open can answer the next command.
  void discardOpenFrame();

  // Window thread: ends every watcher at once. A frame in progress is neither
  // shown nor signalled; later bytes are ignored.
  void stop();

  // 1 once a frame has been closed and shown; 0 from the next byte on. Also
  // written by the exchanges (cleared before each command, set by a reset).
  int frameReady() const { return frameReady_.load(); }
  void setFrameReady(int value) { frameReady_.store(value); }

  // Window thread: the bytes of the last frame shown.
  const std::string& lastFrame() const { return lastFrame_; }

  // Window thread: the first frame shown since clearReply(), which the client
  // calls as it sends a command: that frame is the command's reply, however
  // many frames a late window thread shows after it before it looks.
  const std::optional<std::string>& reply() const { return reply_; }
  void clearReply() { reply_.reset(); }

  // Watcher threads not yet joined (ended ones are joined at the next byte).
  std::size_t watcherThreads() const;

 private:
  // One frame's watcher; shared with its thread.
  struct Watch {
    std::uint64_t number = 0;
    std::atomic<std::int32_t> quietTicks{0};  // reset by every byte of this frame
    std::atomic<bool> discarded{false};
    std::atomic<bool> done{false};
  };
  struct Watcher {
    std::thread thread;
    std::shared_ptr<Watch> watch;
  };
  struct Closed {
    std::uint64_t number;
    std::string bytes;
  };

  void watch(std::shared_ptr<Watch> w);
  void reapEnded();  // under mutex_

  RxFrame& frame_;     // count and bytes: under mutex_
  Hooks hooks_;
  mutable std::mutex mutex_;
  std::vector<Watcher> watchers_;  // under mutex_; the newest is last
  std::shared_ptr<Watch> open_;    // under mutex_: the watch whose frame is still gathering bytes
  std::uint64_t frameNumber_ = 0;  // under mutex_: counts frames begun
  std::deque<Closed> closed_;      // under mutex_: taken by watchers, not yet delivered
  std::string lastFrame_;          // window thread only
  std::optional<std::string> reply_;  // window thread only
  std::atomic<int> frameReady_{0};
  std::atomic<bool> stopping_{false};
};

}  // namespace serial
