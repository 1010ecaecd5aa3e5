/*
 * Implements Socket over Winsock, with select() in place of poll. When an interrupt is watched,
 * each wait is cut into slices of at most kInterruptLook, and the raised flag is checked between
 * slices. connect starts Winsock through the resolver's startSockets and opens a non-inheritable,
 * non-blocking socket. It then awaits the handshake slice by slice. sendAll and receive map
 * WSAEWOULDBLOCK to waiting or to wouldBlock(), and failed classes every other code into Error
 * with the system's words.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "network/resolve_system.h"
#include "network/socket.h"

namespace network {

namespace {

bool raised(const protocol::Interrupt* watched) { return watched && watched->raised && watched->raised->load(); }

// One select() on the socket, for at most `left`, in whole microseconds.
int selectFor(SOCKET s, bool forWrite, std::chrono::steady_clock::duration left) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
  // timeval takes seconds and microseconds, e.g. 2.5 s left gives {2, 500000}.
  timeval span{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  // A connect that failed is told in the failed set, never as writable.
  const int n = select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, forWrite ? &failed : nullptr, &span);
  // select's own result is passed on when zero (timed out) or negative (failed); otherwise 1 means
  // the socket is in the ready set and 2 means only the failed set holds it.
  if (n <= 0) return n;
  return FD_ISSET(s, &ready) ? 1 : 2;
}

}  // namespace

void Socket::failed(int code) {
  switch (code) {
    case WSAECONNREFUSED: error_ = Error::Refused; break;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAETIMEDOUT:
    case WSAENETDOWN:
    case WSAEHOSTDOWN: error_ = Error::Unreachable; break;
    default: error_ = Error::Other; break;
  }
  errorText_ = detail::systemWords(code);
}

Socket::Ready Socket::wait(Clock::time_point deadline, const protocol::Interrupt* watched) {
  for (;;) {
    if (raised(watched)) return Ready::Interrupted;
    auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
    if (watched && watched->raised) left = std::min<Clock::duration>(left, protocol::kInterruptLook);
    // A closed socket has nothing to select on, so the slice is slept through and the flag is
    // checked on the next turn.
    if (handle_ == kNone) {
      Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    } else if (selectFor(static_cast<SOCKET>(handle_), false, left) > 0) {
      return Ready::Readable;
    }
    if (Clock::now() >= deadline) return Ready::TimedOut;
  }
}

bool Socket::connect(const Address& address, Clock::time_point deadline, const protocol::Interrupt* watched) {
  close();
  error_ = Error::None;
  std::string why;
  // Winsock must be started before socket(); a start failure is Other with the system's words.
  if (!detail::startSockets(why)) {
    error_ = Error::Other;
    errorText_ = why;
    return false;
  }
  const SOCKET s = ::socket(address.family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    failed(WSAGetLastError());
    return false;
  }
  handle_ = static_cast<Handle>(s);
  // Not inherited by a program this one starts.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long nonBlocking = 1;
  // Once non-blocking, connect returns WSAEWOULDBLOCK at once, and the handshake is awaited below
  // under the deadline and the interrupt.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  const auto* to = reinterpret_cast<const sockaddr*>(address.sockaddr.data());
  if (::connect(s, to, static_cast<int>(address.sockaddr.size())) != 0) {
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
      failed(code);
      close();
      return false;
    }
    for (;;) {
      if (raised(watched)) {
        close();
        error_ = Error::Interrupted;
        return false;
      }
      // Each select slice is at most kInterruptLook, so the raised flag is rechecked even when the
      // deadline is far off.
      const auto left = std::min<Clock::duration>(std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()),
                                                   protocol::kInterruptLook);
      const int n = selectFor(s, true, left);
      if (n == 1) break;
      // A negative select, or the socket landing in the failed set, ends the try; SO_ERROR gives
      // the reason, and a zero there is reported as WSAECONNREFUSED, i.e. Refused.
      if (n == 2 || n < 0) {
        int soError = 0;
        int size = sizeof soError;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
        failed(soError ? soError : WSAECONNREFUSED);
        close();
        return false;
      }
      if (Clock::now() >= deadline) {
        failed(WSAETIMEDOUT);
        close();
        return false;
      }
    }
  }
  // Each command goes out in one segment, at once.
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return true;
}

bool Socket::sendAll(std::string_view bytes, Clock::time_point deadline) {
  const SOCKET s = static_cast<SOCKET>(handle_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = ::send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // A send of 0 bytes counts as a timeout; WSAEWOULDBLOCK waits for writability until the
    // deadline and after that also becomes WSAETIMEDOUT.
    const int code = n < 0 ? WSAGetLastError() : WSAETIMEDOUT;
    if (code == WSAEWOULDBLOCK && Clock::now() < deadline) {
      selectFor(s, true, std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()));
      continue;
    }
    failed(code == WSAEWOULDBLOCK ? WSAETIMEDOUT : code);
    return false;
  }
  return true;
}

long Socket::receive(char* buffer, std::size_t size) {
  // recv takes an int length, so one read asks for at most 1 MiB (1 << 20 bytes).
  const int n = ::recv(static_cast<SOCKET>(handle_), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
  const int code = n < 0 ? WSAGetLastError() : 0;
  // Only WSAEWOULDBLOCK counts as nothing there; any other negative result is recorded as a
  // failure.
  wouldBlock_ = n < 0 && code == WSAEWOULDBLOCK;
  if (n < 0 && !wouldBlock_) failed(code);
  return n;
}

void Socket::close() {
  if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

}  // namespace network
