// mmsctl's link to one instrument: a blocking Link over a serial port that does
// on the line exactly what the window does (protocol/wire.h: the pause before
// every open, the quiet gap that closes a reply, the wait for it to close).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system_cause.h"
#include "protocol/session.h"

namespace serial {

// Every command once it is on the line ('>'); the bytes of each wait for a
// reply as they came, joined, once the wait ends ('<').
using TraceSink = std::function<void(char direction, std::string_view bytes)>;

// What one wait heard, handed to the trace when the wait ends, however it ends.
class HeardBytes {
 public:
  explicit HeardBytes(const TraceSink& sink) : sink_(sink) {}
  ~HeardBytes() {
    if (sink_ && !bytes_.empty()) sink_('<', bytes_);
  }
  HeardBytes(const HeardBytes&) = delete;
  HeardBytes& operator=(const HeardBytes&) = delete;
  void add(std::string_view bytes) {
    if (sink_) bytes_.append(bytes);
  }

 private:
  const TraceSink& sink_;
  std::string bytes_;
};

// What ends the link's waits early: the client's interrupt. raised is set once
// and never cleared. wakeFd (POSIX only) becomes readable when it is set, so
// that a wait ends at once; without one a wait looks every 20 ms.
struct Interrupt {
  const std::atomic<bool>* raised = nullptr;
  int wakeFd = -1;
};

class SerialLink : public protocol::Link {
 public:
  explicit SerialLink(std::string port, TraceSink trace = {}, Interrupt interrupt = {});
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  bool reopen() override;
  bool send(std::string_view bytes) override;
  std::optional<std::string> awaitFrame() override;
  // False once the interrupt is raised, unless it is ignored.
  bool goOn() override;
  bool openLost() override { return lost_; }
  bool heardNothing() override { return !heard_; }

  void close();
  const std::string& failureText() const { return failureText_; }
  platform::Cause failureCause() const { return failureCause_; }

  // After an interrupt: let the working-mode command through.
  void ignoreInterrupt() { ignoreInterrupt_ = true; }
  // That command is through: the next waits end on the interrupt again.
  void heedInterrupt() { ignoreInterrupt_ = false; }
  bool holdForAnswer(bool on) override {
    if (on) heldFrom_ = std::exchange(ignoreInterrupt_, true);
    else ignoreInterrupt_ = heldFrom_;
    return true;
  }

 private:
  struct Impl;
  bool interrupted() const { return interrupt_.raised && interrupt_.raised->load(); }

  std::unique_ptr<Impl> impl_;
  std::string port_;
  TraceSink trace_;
  Interrupt interrupt_;
  std::string failureText_;
  platform::Cause failureCause_ = platform::Cause::Other;
  bool everOpened_ = false;  // the pause comes before every open but the first
  bool lost_ = false;  // the last wait ended because the open failed
  bool heard_ = false; // the last wait received bytes, frame or not
  bool ignoreInterrupt_ = false;
  bool heldFrom_ = false;  // ignoreInterrupt_ before a write's answer was held
};

}  // namespace serial
