// mmsctl's link to an instrument behind a device server: the serial link's
// behaviour on the line carried over one TCP connection per session. The
// reopen of a local port becomes the same pause and a discard of anything
// received before the command; rfc2217:// sets the server's line to 9600 8N1
// through the COM port option; a connection lost while working mode is owed
// is made again (reconnect) before that command.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "network/endpoint.h"
#include "platform/system_cause.h"
#include "protocol/link_watch.h"
#include "protocol/session.h"

namespace network {

// Why a connection failed, as the messages tell it apart.
enum class Failure {
  None,
  NotResolved,   // the host name does not resolve
  LookupTimedOut,  // the resolver did not answer within the connect time
  Refused,       // nothing listens there
  Unreachable,   // no route, or no answer within the connect time
  TurnedAway,    // the server closed at once, or said something and closed (another client holds its port)
  NotConfirmed,  // rfc2217: the server did not confirm 9600 8N1 in time
  Lost,          // the connection went down during the session
  Other,
};

inline constexpr std::chrono::seconds kConnectLimit{5};
inline constexpr std::chrono::seconds kSettingsLimit{2};
inline constexpr std::chrono::seconds kReconnectFor{10};
inline constexpr std::chrono::seconds kReconnectEvery{1};

class NetworkLink : public protocol::Link {
 public:
  NetworkLink(Endpoint endpoint, protocol::TraceSink trace = {}, protocol::Interrupt interrupt = {});
  ~NetworkLink() override;
  NetworkLink(const NetworkLink&) = delete;
  NetworkLink& operator=(const NetworkLink&) = delete;

  bool reopen() override;
  bool send(std::string_view bytes) override;
  std::optional<std::string> awaitFrame() override;
  bool goOn() override;
  bool openLost() override { return lost_; }
  bool heardNothing() override { return !heard_; }
  bool holdForAnswer(bool on) override;

  void close();
  void ignoreInterrupt() { gate_.ignore(); }
  void heedInterrupt() { gate_.heed(); }
  // From now on a lost connection is made again at the next reopen, for at
  // most kReconnectFor: working mode is owed.
  void reconnectWhenLost() { reconnect_ = true; }
  // The endpoint's addresses as the caller looked them up: the first connect
  // takes them instead of looking up again (a reconnect looks up afresh).
  void lookedUp(Resolution addresses) { lookedUp_ = std::move(addresses); }

  // A connection is up now.
  bool connected() const;
  const Endpoint& endpoint() const { return endpoint_; }
  Failure failure() const { return failure_; }
  // The system's words, when it had any (none when the server closed the connection).
  const std::string& failureText() const { return failureText_; }
  platform::Cause failureCause() const;
  // The connection went down during this session (reconnected or not).
  bool connectionLost() const { return everLost_; }
  // The server's text when it turned this client away, as it came.
  const std::string& serverText() const { return serverText_; }

 private:
  struct Impl;
  bool connect(std::chrono::steady_clock::time_point deadline);
  bool reconnect();
  bool setLine();
  // The connection went down: the server closed it (received 0) or it failed (-1).
  void connectionDown(long received);
  const protocol::Interrupt* watched() const;
  void fail(Failure failure, std::string why);

  std::unique_ptr<Impl> impl_;
  Endpoint endpoint_;
  protocol::TraceSink trace_;
  protocol::InterruptGate gate_;
  Failure failure_ = Failure::None;
  std::string failureText_, serverText_;
  bool everConnected_ = false;
  bool everLost_ = false;
  bool everSent_ = false;  // a command went out in this session
  std::optional<Resolution> lookedUp_;
  std::chrono::steady_clock::time_point pauseFrom_{};  // the pause before a command runs from here
  bool lost_ = false;
  bool heard_ = false;
  bool reconnect_ = false;
};

}  // namespace network
