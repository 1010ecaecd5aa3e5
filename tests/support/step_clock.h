// The frame receiver's clock for tests: a watcher's quiet period ends only when
// the test grants it, so that the test, playing the window thread, decides
// exactly how much quiet each frame has had. Waits are bounded: a watcher that
// never comes shows as a failure, not a hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace support {

class StepClock {
 public:
  // Watcher thread: one quiet period, once granted.
  void spinWait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return granted_ > 0 || released_; });
    --waiting_;
    if (granted_ > 0) --granted_;
    changed_.notify_all();
  }

  // Watcher thread: its frame has been taken.
  void frameClosed() {
    std::lock_guard lock(mutex_);
    ++closed_;
    changed_.notify_all();
  }

  // Until a watcher waits for a period.
  bool awaitWaiting(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
  }

  // Grants periods to a waiting watcher and waits until it has taken them all;
  // with untilNext, also until it waits for the next one or has closed its frame.
  bool grantPeriods(int periods, bool untilNext, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const int closedBefore = closed_;
    granted_ += periods;
    changed_.notify_all();
    return changed_.wait_for(
        lock, limit, [&] { return granted_ == 0 && (!untilNext || waiting_ > 0 || closed_ > closedBefore); });
  }

  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  int closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Every wait passes from now on (to let watchers end).
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0, granted_ = 0, closed_ = 0;
  bool released_ = false;
};

}  // namespace support
