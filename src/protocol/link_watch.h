// What a client's blocking link is watched by: the trace of the instrument's
// bytes and the interrupt that ends its waits early.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace protocol {

// Every command once it is on the line ('>'); the bytes of each wait for a
// reply as they came, joined, once the wait ends ('<').
using TraceSink = std::function<void(char direction, std::string_view bytes)>;

// What one wait heard, handed to the trace when the wait ends, however it ends;
// its first kTraceLimit bytes, so that a server that floods the wait cannot
// make it grow (a serial line brings less than a thousandth of that).
inline constexpr std::size_t kTraceLimit = 64 * 1024;

class HeardBytes {
 public:
  explicit HeardBytes(const TraceSink& sink) : sink_(sink) {}
  ~HeardBytes() {
    if (sink_ && !bytes_.empty()) sink_('<', bytes_);
  }
  HeardBytes(const HeardBytes&) = delete;
  HeardBytes& operator=(const HeardBytes&) = delete;
  void add(std::string_view bytes) {
    if (sink_) bytes_.append(bytes.substr(0, kTraceLimit - std::min(bytes_.size(), kTraceLimit)));
  }

 private:
  const TraceSink& sink_;
  std::string bytes_;
};

// What ends a link's waits early: the client's interrupt. raised is set once
// and never cleared. wakeFd (POSIX only) becomes readable when it is set, so
// that a wait ends at once; without one a wait looks every 20 ms.
struct Interrupt {
  const std::atomic<bool>* raised = nullptr;
  int wakeFd = -1;
};

// Without a wake descriptor a wait still notices an interrupt, this much later at most.
inline constexpr std::chrono::milliseconds kInterruptLook{20};

// A link's stance towards the interrupt: heeded; ignored while the
// working-mode command owed goes through; or held over a write's answer.
class InterruptGate {
 public:
  explicit InterruptGate(Interrupt interrupt = {}) : interrupt_(interrupt) {}
  bool raised() const { return interrupt_.raised && interrupt_.raised->load(); }
  bool ignored() const { return ignored_; }
  // False once the interrupt is raised, unless it is ignored.
  bool goOn() const { return ignored_ || !raised(); }
  // What a wait watches: nothing while the interrupt is ignored.
  const Interrupt* watched() const { return ignored_ ? nullptr : &interrupt_; }
  void ignore() { ignored_ = true; }
  void heed() { ignored_ = false; }
  // A write's answer is awaited whole; afterwards the stance it had.
  void hold(bool on) {
    if (on) heldFrom_ = std::exchange(ignored_, true);
    else ignored_ = heldFrom_;
  }

 private:
  Interrupt interrupt_;
  bool ignored_ = false;
  bool heldFrom_ = false;  // ignored_ before a write's answer was held
};

}  // namespace protocol
