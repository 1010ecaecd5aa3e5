// mmsctl's link to one instrument: a blocking Link over a serial port that does
// on the line exactly what the window does (protocol/wire.h: the pause before
// every open, the quiet gap that closes a reply, the wait for it to close).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/session.h"

namespace serial {

// Every command once it is on the line ('>'), every byte received ('<').
using TraceSink = std::function<void(char direction, std::string_view bytes)>;

class SerialLink : public protocol::Link {
 public:
  explicit SerialLink(std::string port, TraceSink trace = {});
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  bool reopen() override;
  bool send(std::string_view bytes) override;
  std::optional<std::string> awaitFrame() override;
  // False once an interrupt has come (until the session leaves the setup state).
  bool goOn() override;
  bool openLost() override { return lost_; }
  bool heardNothing() override { return !heard_; }

  void close();
  const std::string& failureText() const { return failureText_; }

  // After an interrupt: let the working-mode command through.
  void ignoreInterrupt() { ignoreInterrupt_ = true; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string port_;
  TraceSink trace_;
  std::string failureText_;
  bool everOpened_ = false;  // the pause comes before every open but the first
  bool lost_ = false;  // the last wait ended because the open failed
  bool heard_ = false; // the last wait received bytes, frame or not
  bool ignoreInterrupt_ = false;
};

// Ctrl+C, SIGTERM, SIGHUP (on Windows Ctrl+Break and closing the console too)
// end every wait at once; the sessions then send the working-mode command they
// owe before the program exits, and further interrupts are absorbed meanwhile.
void watchInterrupts();
bool interrupted();
// The sessions are over: a closing console may now end the program.
void sessionsEnded();

}  // namespace serial
