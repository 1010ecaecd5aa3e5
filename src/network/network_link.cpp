#include "network/network_link.h"

#include <algorithm>
#include <utility>

#include "network/socket.h"
#include "network/telnet.h"
#include "protocol/quiet_gap_frame.h"
#include "protocol/wire.h"

namespace network {

namespace {

using Clock = std::chrono::steady_clock;
using Ready = Socket::Ready;

// What a server that turns a client away says is a line or two; more is not kept.
constexpr std::size_t kServerTextLimit = 200;
// A server may still be releasing its port from the session just before
// (ours, a moment ago): a refusal is tried again for this long.
constexpr auto kTurnedAwayRetry = std::chrono::seconds(1);
constexpr auto kTurnedAwayPause = std::chrono::milliseconds(100);
// What a command drains before it goes out, in reads of the buffer's size.
constexpr int kDrainReads = 16;

Failure failureOf(Socket::Error error) {
  switch (error) {
    case Socket::Error::Refused: return Failure::Refused;
    case Socket::Error::Unreachable: return Failure::Unreachable;
    default: return Failure::Other;
  }
}

}  // namespace

struct NetworkLink::Impl {
  Socket socket;
  TelnetStream telnet;
  bool rfc2217 = false;
  std::string data;       // the instrument's bytes received and not yet taken
  bool answered = false;  // some command of this connection was answered
  bool sent = false;      // some command went out on this connection
  std::string early;      // what came before the first answer, for a server that turns the client away

  // What has come in, through the Telnet reader where there is one; the
  // negotiation's answers go out at once. 0: the server closed; -1: an error
  // (or nothing there, socket.wouldBlock()).
  long take() {
    char buffer[4096];
    const long n = socket.receive(buffer, sizeof buffer);
    if (n <= 0) return n;
    const std::string_view got(buffer, static_cast<std::size_t>(n));
    const std::size_t before = data.size();
    if (rfc2217) telnet.receive(got, data);
    else data.append(got);
    if (!answered)
      early.append(std::string_view(data).substr(before, kServerTextLimit - std::min(early.size(), kServerTextLimit)));
    if (rfc2217) {
      const std::string replies = telnet.takeReplies();
      if (!replies.empty()) socket.sendAll(replies, Clock::now() + std::chrono::seconds(1));
    }
    return n;
  }

  // As take, for what comes before a command: it answers nothing and is not
  // kept, so that a server that floods meanwhile makes nothing grow.
  long takeUnkept() {
    const long n = take();
    data.clear();
    return n;
  }

  void close() {
    socket.close();
    data.clear();
    early.clear();
    answered = false;
    sent = false;
    telnet = TelnetStream();
  }
};

NetworkLink::NetworkLink(Endpoint endpoint, protocol::TraceSink trace, protocol::Interrupt interrupt)
    : impl_(std::make_unique<Impl>()), endpoint_(std::move(endpoint)), trace_(std::move(trace)), gate_(interrupt) {
  impl_->rfc2217 = endpoint_.scheme == Scheme::Rfc2217;
}

NetworkLink::~NetworkLink() { close(); }

// A close ends the session's connection: the next reopen is a first connect.
void NetworkLink::close() {
  impl_->close();
  everConnected_ = false;
  everSent_ = false;
  everLost_ = false;
  reconnect_ = false;
}

bool NetworkLink::connected() const { return impl_->socket.open(); }

bool NetworkLink::goOn() { return gate_.goOn(); }

bool NetworkLink::holdForAnswer(bool on) {
  gate_.hold(on);
  return true;
}

void NetworkLink::fail(Failure failure, std::string why) {
  failure_ = failure;
  failureText_ = std::move(why);
}

platform::Cause NetworkLink::failureCause() const {
  switch (failure_) {
    case Failure::TurnedAway: return platform::Cause::InUse;
    case Failure::Lost: return platform::Cause::Gone;
    default: return platform::Cause::Other;
  }
}

const protocol::Interrupt* NetworkLink::watched() const { return gate_.watched(); }

bool NetworkLink::connect(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The caller's lookup serves the first connect only: later ones look again.
  const Resolution resolution =
      lookedUp_ ? *std::exchange(lookedUp_, std::nullopt) : resolve(endpoint_, std::max(left, std::chrono::milliseconds(1)));
  if (resolution.error != ResolveError::None || resolution.addresses.empty()) {
    fail(resolution.error == ResolveError::TimedOut ? Failure::LookupTimedOut : Failure::NotResolved, resolution.why);
    return false;
  }
  impl_->close();
  for (const Address& address : resolution.addresses) {
    if (impl_->socket.connect(address, deadline, watched())) break;
    if (impl_->socket.error() == Socket::Error::Interrupted || Clock::now() >= deadline) break;
  }
  if (!impl_->socket.open()) {
    fail(failureOf(impl_->socket.error()), impl_->socket.errorText());
    return false;
  }
  serverText_.clear();
  if (impl_->rfc2217 && !setLine()) return false;
  failure_ = Failure::None;
  failureText_.clear();
  return true;
}

// The server's line to 9600 8N1, confirmed within kSettingsLimit; its modem
// lines as a local port's, unconfirmed.
bool NetworkLink::setLine() {
  const LineSettings wanted;
  const auto deadline = Clock::now() + kSettingsLimit;
  const std::string opening =
      TelnetStream::opening() + TelnetStream::settingsRequest(wanted) + TelnetStream::modemLinesOff();
  if (!impl_->socket.sendAll(opening, deadline)) {
    impl_->close();
    fail(Failure::TurnedAway, impl_->socket.errorText());
    return false;
  }
  while (!impl_->telnet.confirms(wanted)) {
    if (impl_->telnet.contradicts(wanted) || impl_->telnet.comPortRefused()) {
      impl_->close();
      fail(Failure::NotConfirmed, "");
      return false;
    }
    // A server that always has more to say is readable past the deadline too.
    const Ready ready = Clock::now() < deadline ? impl_->socket.wait(deadline, watched()) : Ready::TimedOut;
    if (ready != Ready::Readable) {
      impl_->close();
      fail(ready == Ready::Interrupted ? Failure::Other : Failure::NotConfirmed, "");
      return false;
    }
    const long n = impl_->takeUnkept();
    if (n > 0 || (n < 0 && impl_->socket.wouldBlock())) continue;
    // Closed before the line was set: another client holds the server's port.
    serverText_ = impl_->early;
    const std::string why = n < 0 ? impl_->socket.errorText() : std::string();
    impl_->close();
    fail(Failure::TurnedAway, why);
    return false;
  }
  return true;
}

void NetworkLink::connectionDown(long received) {
  const std::string why = received < 0 ? impl_->socket.errorText() : std::string();
  if (!everSent_) {
    // Closed before our first command: the server turned this client away.
    // Once one has gone out it is a loss: the instrument may have taken it.
    serverText_ = impl_->early;
    impl_->close();
    fail(Failure::TurnedAway, why);
    return;
  }
  impl_->close();
  everLost_ = true;
  fail(Failure::Lost, why);
}

bool NetworkLink::reopen() {
  lost_ = false;
  const auto firstTry = Clock::now();
  for (;;) {
    if (!impl_->socket.open()) {
      if (!everConnected_ || (failure_ == Failure::TurnedAway && !everSent_)) {
        // A server may still be releasing its port from the session just
        // before (ours, a moment ago): one that turned us away is asked
        // again for a moment.
        if (failure_ == Failure::TurnedAway && everConnected_) {
          if (Clock::now() + kTurnedAwayPause >= firstTry + kTurnedAwayRetry) return false;
          impl_->socket.wait(Clock::now() + kTurnedAwayPause, watched());
          if (!goOn()) return false;
        }
        if (!connect(Clock::now() + kConnectLimit)) {
          if (failure_ != Failure::TurnedAway || !goOn()) return false;
          everConnected_ = true;  // tried: a refusal is asked again above, within its moment
          continue;
        }
        everConnected_ = true;
      } else if (!reconnect_ || !reconnect()) {
        return false;
      }
      pauseFrom_ = Clock::now();
    }
    // The pause of a local port's reopen, counted from the last exchange or
    // the connect; the connection stays, and a server that turns a new client
    // away says so in it.
    const auto until = pauseFrom_ + protocol::kReopenPause;
    while (impl_->socket.open() && Clock::now() < until) {
      const Ready ready = impl_->socket.wait(until, watched());
      if (ready == Ready::Interrupted) break;
      if (ready != Ready::Readable) continue;
      const long n = impl_->takeUnkept();
      if (n == 0 || (n < 0 && !impl_->socket.wouldBlock())) connectionDown(n);
    }
    if (!goOn()) return false;
    if (impl_->socket.open()) return true;
  }
}

// The connection went down: made again only for the working-mode command
// owed, for kReconnectFor, a try every kReconnectEvery.
bool NetworkLink::reconnect() {
  const auto giveUp = Clock::now() + kReconnectFor;
  const Failure lostWith = failure_;
  const std::string lostWhy = failureText_;
  for (;;) {
    const auto tryAt = Clock::now();
    if (connect(std::min(giveUp, tryAt + kConnectLimit))) return true;
    const auto next = tryAt + kReconnectEvery;
    if (next >= giveUp) break;
    impl_->socket.wait(next, nullptr);
  }
  // Said as the loss it was, not as the last try's failure.
  fail(lostWith, lostWhy);
  return false;
}

bool NetworkLink::send(std::string_view bytes) {
  if (!impl_->socket.open()) return false;
  // Anything received before the command answers nothing of it, read or
  // not; a server that floods is not drained for ever.
  for (int reads = 0; reads < kDrainReads && impl_->socket.wait(Clock::now(), nullptr) == Ready::Readable; ++reads) {
    const long n = impl_->takeUnkept();
    if (n > 0) continue;
    if (n < 0 && impl_->socket.wouldBlock()) break;
    connectionDown(n);
    return false;
  }
  impl_->data.clear();
  const std::string wire = impl_->rfc2217 ? TelnetStream::escape(bytes) : std::string(bytes);
  if (!impl_->socket.sendAll(wire, Clock::now() + std::chrono::milliseconds(1000 + 2 * bytes.size()))) {
    everSent_ = true;  // maybe partly on the wire
    connectionDown(-1);
    return false;
  }
  impl_->sent = everSent_ = true;
  if (trace_) trace_('>', bytes);
  return true;
}

std::optional<std::string> NetworkLink::awaitFrame() {
  lost_ = !impl_->socket.open();
  heard_ = false;
  if (lost_) return std::nullopt;
  protocol::ReplyWait reply(Clock::now());
  protocol::HeardBytes heard(trace_);
  for (;;) {
    if (!impl_->data.empty()) {
      heard_ = true;
      heard.add(impl_->data);
      reply.add(impl_->data, Clock::now());
      impl_->data.clear();
    }
    auto result = reply.look(Clock::now());
    if (result.ended) {
      if (result.frame) impl_->answered = true;
      pauseFrom_ = Clock::now();
      return std::move(result.frame);
    }
    const Ready ready = impl_->socket.wait(reply.wakeAt(), watched());
    if (ready == Ready::Interrupted) return std::nullopt;
    if (ready != Ready::Readable) continue;
    const long n = impl_->take();
    if (n > 0 || (n < 0 && impl_->socket.wouldBlock())) continue;
    connectionDown(n);
    lost_ = true;
    return std::nullopt;
  }
}

}  // namespace network
