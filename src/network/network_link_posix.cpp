#include "network/network_link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "network/telnet.h"
#include "protocol/quiet_gap_frame.h"
#include "protocol/wire.h"

namespace network {

namespace {

using Clock = std::chrono::steady_clock;

// Without a wake descriptor a wait still notices an interrupt, this much later at most.
constexpr auto kInterruptLook = std::chrono::milliseconds(20);
// What a server that turns a client away says is a line or two; more is not kept.
constexpr std::size_t kServerTextLimit = 200;

Failure failureOfConnect(int error) {
  switch (error) {
    case ECONNREFUSED: return Failure::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ENETDOWN:
    case EHOSTDOWN: return Failure::Unreachable;
    default: return Failure::Other;
  }
}

}  // namespace

struct NetworkLink::Impl {
  int fd = -1;
  TelnetStream telnet;
  std::string data;  // the instrument's bytes received and not yet taken
  bool answered = false;  // some command of this connection was answered
  std::string early;  // what came before that, for a server that turns the client away

  enum class Ready { Readable, TimedOut, Interrupted };

  // Waits until the socket has something to read, the deadline passes or the
  // watched interrupt (none: null) is raised. A closed socket (fd -1) makes
  // it a plain pause that an interrupt ends.
  Ready wait(Clock::time_point deadline, const protocol::Interrupt* watched, short events = POLLIN) {
    const bool watchInterrupt = watched && watched->raised;
    pollfd fds[2] = {{fd, events, 0}, {watchInterrupt ? watched->wakeFd : -1, POLLIN, 0}};
    for (;;) {
      if (watchInterrupt && watched->raised->load()) return Ready::Interrupted;
      auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
      if (watchInterrupt && watched->wakeFd < 0) left = std::min<Clock::duration>(left, kInterruptLook);
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      const timespec span{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
      const int n = ::ppoll(fds, 2, &span, nullptr);
      if (n < 0 && errno == EINTR) continue;
      if (fds[1].revents & POLLIN) return Ready::Interrupted;
      if (n > 0 && fds[0].revents != 0) return Ready::Readable;
      if (Clock::now() >= deadline) return Ready::TimedOut;
    }
  }

  // Everything out, within the deadline. False with errno set (0: stalled).
  bool writeAll(std::string_view bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
        pollfd p{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)) + 1);
        continue;
      }
      if (n < 0 && errno == EAGAIN) errno = 0;
      return false;
    }
    return true;
  }

  // What has come in, through the Telnet reader where there is one; the
  // negotiation's answers go out at once. 0: the server closed; -1 with errno.
  ssize_t take(bool rfc2217) {
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return n;
    const std::string_view got(buffer, static_cast<std::size_t>(n));
    const std::size_t before = data.size();
    if (rfc2217) telnet.receive(got, data);
    else data.append(got);
    if (!answered) early.append(std::string_view(data).substr(before, kServerTextLimit - std::min(early.size(), kServerTextLimit)));
    if (!rfc2217) return n;
    const std::string replies = telnet.takeReplies();
    if (!replies.empty()) writeAll(replies, Clock::now() + std::chrono::seconds(1));
    return n;
  }

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    data.clear();
    early.clear();
    answered = false;
    telnet = TelnetStream();
  }
};

NetworkLink::NetworkLink(Endpoint endpoint, protocol::TraceSink trace, protocol::Interrupt interrupt)
    : impl_(std::make_unique<Impl>()), endpoint_(std::move(endpoint)), trace_(std::move(trace)), interrupt_(interrupt) {}

NetworkLink::~NetworkLink() { close(); }

// A close ends the session's connection: the next reopen is a first connect.
void NetworkLink::close() {
  impl_->close();
  everConnected_ = false;
  reconnect_ = false;
}

bool NetworkLink::goOn() { return ignoreInterrupt_ || !interrupted(); }

bool NetworkLink::holdForAnswer(bool on) {
  if (on) heldFrom_ = std::exchange(ignoreInterrupt_, true);
  else ignoreInterrupt_ = heldFrom_;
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

bool NetworkLink::connect(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const Resolution resolution = resolve(endpoint_, std::max(left, std::chrono::milliseconds(1)));
  if (resolution.error != ResolveError::None || resolution.addresses.empty()) {
    fail(resolution.error == ResolveError::TimedOut ? Failure::Unreachable : Failure::NotResolved, resolution.why);
    return false;
  }
  const protocol::Interrupt* watched = ignoreInterrupt_ ? nullptr : &interrupt_;
  int error = ETIMEDOUT;
  for (const Address& address : resolution.addresses) {
    const int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      continue;
    }
    impl_->fd = fd;
    const auto* to = reinterpret_cast<const sockaddr*>(address.sockaddr.data());
    int r = ::connect(fd, to, static_cast<socklen_t>(address.sockaddr.size()));
    if (r != 0 && errno == EINPROGRESS) {
      const Impl::Ready ready = impl_->wait(deadline, watched, POLLOUT);
      if (ready == Impl::Ready::Interrupted) {
        impl_->close();
        fail(Failure::Other, "interrupted");
        return false;
      }
      int soError = ETIMEDOUT;
      socklen_t size = sizeof soError;
      if (ready == Impl::Ready::Readable) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size);
      r = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (r == 0) break;
    error = errno;
    impl_->close();
    if (Clock::now() >= deadline) break;
  }
  if (impl_->fd < 0) {
    fail(failureOfConnect(error), platform::errnoText(error));
    return false;
  }
  // Each command goes out in one segment, at once.
  const int on = 1;
  ::setsockopt(impl_->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  serverText_.clear();
  if (endpoint_.scheme == Scheme::Rfc2217 && !setLine()) return false;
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
  if (!impl_->writeAll(opening, deadline)) {
    const int error = errno;
    impl_->close();
    fail(Failure::TurnedAway, error ? platform::errnoText(error) : "");
    return false;
  }
  const protocol::Interrupt* watched = ignoreInterrupt_ ? nullptr : &interrupt_;
  while (!impl_->telnet.confirms(wanted)) {
    if (impl_->telnet.contradicts(wanted) || impl_->telnet.comPortRefused()) {
      impl_->close();
      fail(Failure::NotConfirmed, "");
      return false;
    }
    const Impl::Ready ready = impl_->wait(deadline, watched);
    if (ready == Impl::Ready::Interrupted) {
      impl_->close();
      fail(Failure::Other, "interrupted");
      return false;
    }
    if (ready == Impl::Ready::TimedOut) {
      impl_->close();
      fail(Failure::NotConfirmed, "");
      return false;
    }
    const ssize_t n = impl_->take(true);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
    // Closed before the line was set: another client holds the server's port.
    serverText_ = impl_->early;
    const int error = n < 0 ? errno : 0;
    impl_->close();
    fail(Failure::TurnedAway, error ? platform::errnoText(error) : "");
    return false;
  }
  return true;
}

bool NetworkLink::reopen() {
  lost_ = false;
  if (impl_->fd >= 0 || everConnected_) {
    // The pause of a local port's reopen; the connection stays.
    const auto until = Clock::now() + protocol::kReopenPause;
    const protocol::Interrupt* watched = ignoreInterrupt_ ? nullptr : &interrupt_;
    while (Clock::now() < until) {
      if (impl_->fd < 0) {
        if (impl_->wait(until, watched) == Impl::Ready::Interrupted) break;
        continue;
      }
      const Impl::Ready ready = impl_->wait(until, watched);
      if (ready == Impl::Ready::Interrupted) break;
      if (ready == Impl::Ready::Readable) {
        const ssize_t n = impl_->take(endpoint_.scheme == Scheme::Rfc2217);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) connectionDown(n < 0 ? errno : 0);
      }
    }
    if (!goOn()) return false;
  }
  if (impl_->fd >= 0) return true;
  if (!everConnected_) {
    everConnected_ = connect(Clock::now() + kConnectLimit);
    return everConnected_;
  }
  // The connection went down: made again only for the working-mode command
  // owed, for kReconnectFor, a try every kReconnectEvery.
  if (!reconnect_ || failure_ == Failure::TurnedAway) return false;
  const auto giveUp = Clock::now() + kReconnectFor;
  const Failure lostWith = failure_;
  const std::string lostWhy = failureText_;
  for (;;) {
    const auto tryAt = Clock::now();
    if (connect(std::min(giveUp, tryAt + kConnectLimit))) return true;
    const auto next = tryAt + kReconnectEvery;
    if (next >= giveUp) break;
    impl_->wait(next, nullptr);
  }
  // Said as the loss it was, not as the last try's failure.
  fail(lostWith, lostWhy);
  return false;
}

void NetworkLink::connectionDown(int error) {
  if (!impl_->answered) {
    // Closed before any answer: the server turned this client away.
    serverText_ = impl_->early;
    impl_->close();
    fail(Failure::TurnedAway, error ? platform::errnoText(error) : "");
    return;
  }
  impl_->close();
  everLost_ = true;
  fail(Failure::Lost, error ? platform::errnoText(error) : "");
}

bool NetworkLink::send(std::string_view bytes) {
  if (impl_->fd < 0) return false;
  impl_->data.clear();  // anything received before the command answers nothing
  const std::string wire = endpoint_.scheme == Scheme::Rfc2217 ? TelnetStream::escape(bytes) : std::string(bytes);
  if (!impl_->writeAll(wire, Clock::now() + std::chrono::milliseconds(1000 + 2 * bytes.size()))) {
    connectionDown(errno);
    return false;
  }
  if (trace_) trace_('>', bytes);
  return true;
}

std::optional<std::string> NetworkLink::awaitFrame() {
  lost_ = impl_->fd < 0;
  heard_ = false;
  if (lost_) return std::nullopt;
  protocol::ReplyWait reply(Clock::now());
  protocol::HeardBytes heard(trace_);
  const bool rfc2217 = endpoint_.scheme == Scheme::Rfc2217;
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
      return std::move(result.frame);
    }
    const Impl::Ready ready = impl_->wait(reply.wakeAt(), ignoreInterrupt_ ? nullptr : &interrupt_);
    if (ready == Impl::Ready::Interrupted && !ignoreInterrupt_) return std::nullopt;
    if (ready != Impl::Ready::Readable) continue;
    const ssize_t n = impl_->take(rfc2217);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
    connectionDown(n < 0 ? errno : 0);
    lost_ = true;
    return std::nullopt;
  }
}

}  // namespace network
