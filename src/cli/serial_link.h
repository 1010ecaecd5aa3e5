// mmsctl's link to one instrument: a blocking Link over a serial port that does
// on the line exactly what the window does (close, 200 ms, open before every
// command; 80 ms of quiet closes a reply; 2 s for a reply to close).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/session.h"

namespace cli {

// Why a port could not be used.
enum class PortFailure { None, NoSuchPort, Busy, NoPermission, Gone, Other };

// Every command once it is on the line ('>'), every byte received ('<').
using TraceSink = std::function<void(char direction, std::string_view bytes)>;

inline constexpr std::chrono::milliseconds kReopenPause{200};
inline constexpr std::chrono::milliseconds kReplyWait{2000};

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
  // Whether the port has been open at all (a refusal must not open it).
  bool everOpened() const { return everOpened_; }
  PortFailure failure() const { return failure_; }
  const std::string& failureText() const { return failureText_; }
  const std::string& port() const { return port_; }

  // After an interrupt: let the working-mode command through.
  void ignoreInterrupt() { ignoreInterrupt_ = true; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string port_;
  TraceSink trace_;
  PortFailure failure_ = PortFailure::None;
  std::string failureText_;
  bool everOpened_ = false;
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

}  // namespace cli
