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
#include "protocol/link_watch.h"
#include "protocol/session.h"

namespace serial {

class SerialLink : public protocol::Link {
 public:
  explicit SerialLink(std::string port, protocol::TraceSink trace = {}, protocol::Interrupt interrupt = {});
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
  void ignoreInterrupt() { gate_.ignore(); }
  // That command is through: the next waits end on the interrupt again.
  void heedInterrupt() { gate_.heed(); }
  bool holdForAnswer(bool on) override {
    gate_.hold(on);
    return true;
  }

 private:
  struct Impl;

  std::unique_ptr<Impl> impl_;
  std::string port_;
  protocol::TraceSink trace_;
  protocol::InterruptGate gate_;
  std::string failureText_;
  platform::Cause failureCause_ = platform::Cause::Other;
  bool everOpened_ = false;  // the pause comes before every open but the first
  bool lost_ = false;  // the last wait ended because the open failed
  bool heard_ = false; // the last wait received bytes, frame or not
};

}  // namespace serial
