// One TCP connection at the OS edge, non-blocking, every wait bounded and
// ended early by the client's interrupt; one file per OS (POSIX sockets,
// Winsock). What the network link does with it is the same on both.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "network/endpoint.h"
#include "protocol/link_watch.h"

namespace network {

class Socket {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Ready { Readable, TimedOut, Interrupted };
  // What a failed connect or transfer means to the user.
  enum class Error { None, Refused, Unreachable, Interrupted, Other };

  Socket() = default;
  ~Socket() { close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool open() const { return handle_ != kNone; }
  // Connected by the deadline, Nagle's delay off.
  bool connect(const Address& address, Clock::time_point deadline, const protocol::Interrupt* watched);
  // Until there is something to read (or the peer closed), the deadline
  // passes or the watched interrupt (none: null) is raised. A closed socket
  // makes it a plain pause.
  Ready wait(Clock::time_point deadline, const protocol::Interrupt* watched);
  // Every byte out within the deadline.
  bool sendAll(std::string_view bytes, Clock::time_point deadline);
  // Bytes read (> 0), 0 when the peer closed, -1 on an error; wouldBlock()
  // then says whether it was only that nothing was there.
  long receive(char* buffer, std::size_t size);
  bool wouldBlock() const { return wouldBlock_; }
  void close();

  Error error() const { return error_; }
  const std::string& errorText() const { return errorText_; }  // the system's words

 private:
  void failed(int code);
#ifdef _WIN32
  using Handle = unsigned long long;
  static constexpr Handle kNone = ~0ULL;
#else
  using Handle = int;
  static constexpr Handle kNone = -1;
#endif
  Handle handle_ = kNone;
  bool wouldBlock_ = false;
  Error error_ = Error::None;
  std::string errorText_;
};

}  // namespace network
