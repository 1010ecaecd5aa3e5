// A device server of the test's own on 127.0.0.1: a TCP listener in a thread
// that does with each connection what the test tells it (negotiates without
// end, floods, never answers, confirms other settings...), and the server side
// of the RFC 2217 COM port option for those that answer it properly.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace support {

// One accepted connection as a behaviour sees it. Every call returns soon
// once the server stops, so that a behaviour may loop until then.
class Peer {
 public:
  Peer(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  bool stopped() const { return stopping_.load(); }
  // Every byte out; false once the client has gone or the server stops.
  // What the client says meanwhile is read (and dropped), so that it is never
  // held up sending; unless deaf: then what it sends stays unread.
  bool send(std::string_view bytes, bool deaf = false) {
    while (!bytes.empty()) {
      if (stopped()) return false;
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (!deaf) drain();
      if (gone_) return false;
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 50);
    }
    return true;
  }
  // What the client sent within `wait` ("" when nothing); nullopt once it
  // has gone or the server stops.
  std::optional<std::string> receive(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      std::string got = drain();
      if (gone_ || stopped()) return std::nullopt;
      if (!got.empty() || std::chrono::steady_clock::now() >= until) return got;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  bool gone() const { return gone_; }
  int fd() const { return fd_; }

 private:
  std::string drain() {
    std::string got;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) gone_ = true;
      return got;
    }
  }
  int fd_;
  const std::atomic<bool>& stopping_;
  bool gone_ = false;
};

using Behaviour = std::function<void(Peer&)>;

// Listens on a free port of 127.0.0.1; each connection is handed to the
// behaviour in a thread of its own and closed when it returns. With
// accepting false nothing is taken from the listen queue, and the queue is
// filled first: a client's connect then hangs as on a server that has stopped.
class HostileServer {
 public:
  explicit HostileServer(Behaviour behaviour, bool accepting = true) : behaviour_(std::move(behaviour)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, accepting ? 16 : 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      error_ = "cannot listen on 127.0.0.1: " + std::string(std::strerror(errno));
      return;
    }
    port_ = ntohs(a.sin_port);
    if (!accepting) {
      // A backlog of 0 holds one connection the kernel completed; the next
      // handshake is dropped.
      for (int i = 0; i < 2; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(filler);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return;
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~HostileServer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : handlers_) t.join();
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  // Empty when it listens; else why not.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string at(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ++accepted_;
      std::lock_guard lock(mutex_);
      handlers_.emplace_back([this, fd] {
        Peer peer(fd, stopping_);
        behaviour_(peer);
        ::close(fd);
      });
    }
  }

  Behaviour behaviour_;
  int listener_ = -1;
  int port_ = 0;
  std::string error_;
  std::vector<int> fillers_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> handlers_;
};

namespace telnet {

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr unsigned char kComPort = 44;

inline std::string command(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// The instrument's bytes for the wire: 0xFF doubled.
inline std::string escaped(std::string_view data) {
  std::string out;
  for (char c : data) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) out.push_back(c);
  }
  return out;
}

// A COM port subnegotiation: IAC SB 44 code value IAC SE, value escaped.
inline std::string comPort(unsigned char code, std::string_view value) {
  return std::string{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                     static_cast<char>(code)} +
         escaped(value) + std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
}

// The server's side of the COM port option: reads the client's bytes, keeps
// the instrument's among them, and answers each setting the client asks for
// (code + 100 with the value), as a device server in RFC 2217 mode does.
class ComPortServer {
 public:
  // confirmBaud: the rate the server says it set, whatever was asked;
  // refuse: the option is refused (DONT) and nothing is answered.
  explicit ComPortServer(std::optional<std::uint32_t> confirmBaud = {}, bool refuse = false)
      : confirmBaud_(confirmBaud), refuse_(refuse) {}

  // The answers owed to these bytes of the client's; its data is appended to `data`.
  std::string take(std::string_view bytes, std::string& data) {
    std::string answers;
    for (char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      switch (state_) {
        case State::Data:
          if (b == kIac) state_ = State::Iac;
          else data.push_back(ch);
          break;
        case State::Iac:
          if (b == kIac) {
            data.push_back(ch);
            state_ = State::Data;
          } else if (b == kSb) {
            sub_.clear();
            state_ = State::Sub;
          } else if (b >= kWill && b <= kDont) {
            verb_ = b;
            state_ = State::Option;
          } else {
            state_ = State::Data;
          }
          break;
        case State::Option:
          state_ = State::Data;
          if (b == kComPort && verb_ == kWill) answers += command(refuse_ ? kDont : kDo, kComPort);
          break;
        case State::Sub:
          if (b == kIac) state_ = State::SubIac;
          else sub_.push_back(ch);
          break;
        case State::SubIac:
          if (b == kIac) {
            sub_.push_back(ch);
            state_ = State::Sub;
          } else {
            state_ = State::Data;
            if (b == kSe) answers += answer();
          }
          break;
      }
    }
    return answers;
  }
  // Baud rate, data size, parity and stop size each answered.
  bool settingsAnswered() const { return settingsAnswered_ >= 4; }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  std::string answer() {
    if (refuse_ || sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != kComPort) return {};
    const auto code = static_cast<unsigned char>(sub_[1]);
    if (code >= 1 && code <= 4) ++settingsAnswered_;
    std::string value = sub_.substr(2);
    if (code == 1 && confirmBaud_) {
      const std::uint32_t b = *confirmBaud_;
      value = {static_cast<char>(b >> 24), static_cast<char>(b >> 16), static_cast<char>(b >> 8), static_cast<char>(b)};
    }
    return code >= 1 && code <= 12 ? comPort(static_cast<unsigned char>(code + 100), value) : std::string();
  }
  std::optional<std::uint32_t> confirmBaud_;
  bool refuse_;
  State state_ = State::Data;
  unsigned char verb_ = 0;
  std::string sub_;
  int settingsAnswered_ = 0;
};

}  // namespace telnet

}  // namespace support
