// A slow network between a client and a server on 127.0.0.1: a TCP proxy that
// forwards each direction's bytes after a fixed delay plus random jitter. What
// one read takes off the socket (a segment, as the sender wrote it) is one
// chunk and stays together; a chunk never overtakes the one before it, as
// TCP delivers in order: a late chunk holds back those behind it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace support {

class DelayProxy {
 public:
  using Clock = std::chrono::steady_clock;
  // Each chunk leaves delay ± jitter (uniform) after it came, never before
  // the chunk ahead of it.
  DelayProxy(int targetPort, std::chrono::milliseconds delay, std::chrono::milliseconds jitter, unsigned seed = 1)
      : target_(targetPort), delay_(delay), jitter_(jitter), random_(seed) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      error_ = "cannot listen on 127.0.0.1: " + std::string(std::strerror(errno));
      return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~DelayProxy() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : directions_) t.join();
    for (int fd : sockets_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  const std::string& error() const { return error_; }
  std::string at(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };

  static sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void acceptLoop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in to = loopback(target_);
      if (::connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      const int on = 1;
      for (int fd : {client, server}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      sockets_.push_back(client);
      sockets_.push_back(server);
      directions_.emplace_back([this, client, server] { forward(client, server); });
      directions_.emplace_back([this, client, server] { forward(server, client); });
    }
  }

  Clock::duration lateness() {
    std::lock_guard lock(randomMutex_);
    std::uniform_int_distribution<long> spread(-jitter_.count(), jitter_.count());
    return delay_ + std::chrono::milliseconds(spread(random_));
  }

  // One direction until its sender closes (the close is passed on once every
  // chunk before it has gone) or the proxy stops.
  void forward(int from, int to) {
    std::deque<Chunk> queue;
    Clock::time_point last{};
    bool ended = false;
    while (!stopping_) {
      if (!queue.empty() && Clock::now() >= queue.front().due) {
        const std::string& bytes = queue.front().bytes;
        for (std::size_t done = 0; done < bytes.size();) {
          const ssize_t n = ::send(to, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
          if (n <= 0) return;
          done += static_cast<std::size_t>(n);
        }
        queue.pop_front();
        continue;
      }
      if (ended && queue.empty()) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      auto wait = std::chrono::milliseconds(20);
      if (!queue.empty())
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - Clock::now()));
      pollfd p{from, static_cast<short>(ended ? 0 : POLLIN), 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long>(wait.count(), 0))) <= 0 || ended) continue;
      char buffer[65536];
      const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ended = true;
        continue;
      }
      last = std::max(last, Clock::now() + lateness());
      queue.push_back({last, std::string(buffer, static_cast<std::size_t>(n))});
    }
  }

  int target_;
  std::chrono::milliseconds delay_, jitter_;
  std::mt19937 random_;
  std::mutex randomMutex_;
  int listener_ = -1;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> directions_;  // only the acceptor adds, only the destructor joins
  std::vector<int> sockets_;
};

}  // namespace support
