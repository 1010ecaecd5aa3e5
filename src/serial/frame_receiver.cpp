#include "serial/frame_receiver.h"

#include "protocol/quiet_gap_frame.h"

#include <system_error>
#include <utility>

namespace serial {

std::atomic<std::int32_t> gapTicks{0};

FrameReceiver::FrameReceiver(RxFrame& frame, Hooks hooks) : frame_(frame), hooks_(std::move(hooks)) {}

FrameReceiver::~FrameReceiver() { stop(); }

std::size_t FrameReceiver::watcherThreads() const {
  std::lock_guard lock(mutex_);
  return watchers_.size();
}

void FrameReceiver::reapEnded() {
  for (auto it = watchers_.begin(); it != watchers_.end();) {
    if (it->watch->done.load()) {
      it->thread.join();  // it has returned: the join is immediate and frees the thread
      it = watchers_.erase(it);
    } else {
      ++it;
    }
  }
}

void FrameReceiver::onPortByte(std::uint8_t value) {
  if (stopping_.load()) return;
  std::lock_guard lock(mutex_);
  // Under the lock, so that a delivery deciding whether its frame is still the
  // newest cannot raise the flag after this byte has cleared it.
  frameReady_.store(0);
  reapEnded();
  if (open_) {
    open_->quietTicks.store(0);
  } else {
    // A byte after the last watcher took its frame begins the next one, even
    // while that frame waits to be delivered.
    auto w = std::make_shared<Watch>();
    w->number = frameNumber_ + 1;
    try {
      std::thread thread(&FrameReceiver::watch, this, w);
      watchers_.push_back({std::move(thread), w});
      ++frameNumber_;
      open_ = std::move(w);
    } catch (const std::system_error&) {
      // No watcher: the byte is kept, and the next byte tries again from a new frame.
    }
    frame_.count = 0;
  }
  if (protocol::keptBytes(frame_.count, 1) == 0) return;  // beyond the frame's room: dropped, but it kept the frame open
  frame_.bytes[frame_.count] = value;
  ++frame_.count;
}

void FrameReceiver::watch(std::shared_ptr<Watch> w) {
  try {
    bool taken = false;
    while (w->quietTicks.load() < gapTicks.load()) {
      if (stopping_.load() || w->discarded.load()) break;
      hooks_.spinWait(kQuietPeriodMicros);
      // Bytes that have arrived but wait for a busy window thread are no silence:
      // a stalled window thread must not cut a reply in two.
      if (hooks_.bytesWaiting && hooks_.bytesWaiting()) {
        w->quietTicks.store(0);
      } else {
        w->quietTicks.fetch_add(1);
      }
    }
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock: a discard and a capture never cross.
      if (!stopping_.load() && !w->discarded.load()) {
        closed_.push_back({w->number, protocol::frameText(frame_.bytes.data(), frame_.count)});
        frame_.count = 0;
        if (open_ == w) open_.reset();
        taken = true;
      }
    }
    if (taken && hooks_.frameClosed) hooks_.frameClosed();
  } catch (...) {
    // A thread must not end the program; the frame is lost like a cut line.
  }
  w->done.store(true);
}

void FrameReceiver::deliver() {
  std::deque<Closed> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(closed_);
  }
  for (Closed& c : ready) {
    if (stopping_.load()) return;
    if (hooks_.show) hooks_.show(c.bytes);
    if (!reply_) reply_ = c.bytes;
    lastFrame_ = std::move(c.bytes);
    std::lock_guard lock(mutex_);
    // Only the newest frame may report itself closed: a later frame already
    // begun has cleared the flag for good reason.
    if (c.number == frameNumber_) frameReady_.store(1);
  }
}

void FrameReceiver::discardOpenFrame() {
  std::lock_guard lock(mutex_);
  if (open_) {
    open_->discarded.store(true);
    open_.reset();
  }
  frame_.count = 0;
  closed_.clear();
}

void FrameReceiver::stop() {
  stopping_.store(true);
  std::vector<Watcher> ending;
  {
    std::lock_guard lock(mutex_);
    ending.swap(watchers_);
    open_.reset();
    closed_.clear();
  }
  // Outside the lock: a watcher may be about to take it for its capture.
  for (auto& w : ending)
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace serial
