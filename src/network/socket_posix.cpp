/*
 * Implements Socket over POSIX sockets, as a non-blocking TCP connection whose connect, wait and
 * send are each bounded by a deadline. connect first closes any earlier socket and opens a fresh
 * one. It then polls for the handshake while watching the caller's interrupt, and reads SO_ERROR
 * for the outcome. wait and receive then work as a pair: wait says when recv will not block.
 * failed maps every error into error_ and errorText_; connect clears only error_.
 */
#include "network/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_cause.h"

namespace network {

// Refused and the unreachable-type codes are singled out; every other errno is Other, and its text
// is kept either way.
void Socket::failed(int code) {
  switch (code) {
    case ECONNREFUSED: error_ = Error::Refused; break;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ENETDOWN:
    case EHOSTDOWN: error_ = Error::Unreachable; break;
    default: error_ = Error::Other; break;
  }
  errorText_ = platform::errnoText(code);
}

// The interrupt's wake descriptor is polled beside the socket. Without one (-1, which ppoll
// ignores), the timeout is cut to kInterruptLook so the raised flag is rechecked that often. A
// closed socket (handle_ -1) is ignored the same way, so the call becomes a pause.
Socket::Ready Socket::wait(Clock::time_point deadline, const protocol::Interrupt* watched) {
  const bool watchInterrupt = watched && watched->raised;
  pollfd fds[2] = {{handle_, POLLIN, 0}, {watchInterrupt ? watched->wakeFd : -1, POLLIN, 0}};
  for (;;) {
    if (watchInterrupt && watched->raised->load()) return Ready::Interrupted;
    auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
    if (watchInterrupt && watched->wakeFd < 0) left = std::min<Clock::duration>(left, protocol::kInterruptLook);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    // ppoll takes a timespec: e.g. 1.25 s left is 1250000 us, split into 1 s and 250000000 ns.
    const timespec span{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    const int n = ::ppoll(fds, 2, &span, nullptr);
    if (n < 0 && errno == EINTR) continue;
    // The wake descriptor is checked first, so an interrupt is reported even when the socket is
    // readable too.
    if (fds[1].revents & POLLIN) return Ready::Interrupted;
    // Any revents counts, so a hang-up or error also returns Readable and the following receive
    // reports it.
    if (n > 0 && fds[0].revents != 0) return Ready::Readable;
    if (Clock::now() >= deadline) return Ready::TimedOut;
  }
}

bool Socket::connect(const Address& address, Clock::time_point deadline, const protocol::Interrupt* watched) {
  close();
  error_ = Error::None;
  handle_ = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (handle_ < 0) {
    failed(errno);
    handle_ = kNone;
    return false;
  }
  const auto* to = reinterpret_cast<const sockaddr*>(address.sockaddr.data());
  if (::connect(handle_, to, static_cast<socklen_t>(address.sockaddr.size())) != 0) {
    // EINPROGRESS is the normal start of a non-blocking connect; any other errno means it failed
    // at once.
    if (errno != EINPROGRESS) {
      failed(errno);
      close();
      return false;
    }
    pollfd fds[2] = {{handle_, POLLOUT, 0}, {watched && watched->raised ? watched->wakeFd : -1, POLLIN, 0}};
    for (;;) {
      if (watched && watched->raised && watched->raised->load()) {
        close();
        error_ = Error::Interrupted;
        return false;
      }
      auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
      // Each poll is capped at kInterruptLook so the raised flag is rechecked even without a wake
      // descriptor; the +1 ms keeps a sub-millisecond remainder from becoming a zero timeout.
      left = std::min<Clock::duration>(left, protocol::kInterruptLook);
      const int n = ::poll(fds, 2, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
      if (n < 0 && errno == EINTR) continue;
      // Writable means the handshake has ended, either way; SO_ERROR below tells which.
      if (n > 0 && fds[0].revents != 0) break;
      if (Clock::now() >= deadline) {
        failed(ETIMEDOUT);
        close();
        return false;
      }
    }
    int code = 0;
    socklen_t size = sizeof code;
    // If getsockopt itself fails, its errno is taken as the connect's error.
    if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &code, &size) != 0) code = errno;
    if (code != 0) {
      failed(code);
      close();
      return false;
    }
  }
  // Each command goes out in one segment, at once.
  const int on = 1;
  ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

bool Socket::sendAll(std::string_view bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(handle_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer is waited out with poll until the deadline, then the send is retried.
    if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      pollfd p{handle_, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)) + 1);
      continue;
    }
    // A send that returned 0, or was still blocked at the deadline, is reported as ETIMEDOUT.
    failed(n < 0 && errno != EAGAIN ? errno : ETIMEDOUT);
    return false;
  }
  return true;
}

long Socket::receive(char* buffer, std::size_t size) {
  const ssize_t n = ::recv(handle_, buffer, size, 0);
  // EINTR is treated like EAGAIN: nothing was read, and neither is recorded as a failure.
  wouldBlock_ = n < 0 && (errno == EAGAIN || errno == EINTR);
  if (n < 0 && !wouldBlock_) failed(errno);
  return static_cast<long>(n);
}

void Socket::close() {
  if (handle_ != kNone) ::close(handle_);
  handle_ = kNone;
}

}  // namespace network
