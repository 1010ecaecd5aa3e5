// A real device server for the tests: Debian's ser2net in front of a serial
// device (the simulated instrument's pseudo-terminal), on 127.0.0.1 with free
// ports, one RFC 2217 (telnet) and one raw TCP accepter; started from a
// generated configuration and stopped by its pid.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace support {

// A port nobody listens on now (the kernel's choice; free again once closed).
inline int freeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// Whether something listens on this TCP port of 127.0.0.1 (read from the
// kernel's table, so that no connection reaches the server).
inline bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) return true;
  }
  return false;
}

class Ser2net {
 public:
  // device: the serial device both accepters lead to; folder: where its
  // configuration and log go.
  Ser2net(std::string device, std::filesystem::path folder)
      : device_(std::move(device)), folder_(std::move(folder)), rfc2217Port_(freeTcpPort()), socketPort_(freeTcpPort()) {}
  ~Ser2net() { stop(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Started and listening on both ports, or an error in words.
  std::string start() {
    const auto config = folder_ / "ser2net.yaml";
    std::ofstream(config) << "connection: &rfc2217\n"
                             "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Port_ << "\n"
                             "  connector: serialdev," << device_ << ",9600n81,local\n"
                             "  options:\n    kickolduser: false\n"
                             "connection: &raw\n"
                             "  accepter: tcp,127.0.0.1," << socketPort_ << "\n"
                             "  connector: serialdev," << device_ << ",9600n81,local\n"
                             "  options:\n    kickolduser: false\n";
    const std::string log = (folder_ / "ser2net.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      std::freopen(log.c_str(), "a", stdout);
      std::freopen(log.c_str(), "a", stderr);
      ::execlp("ser2net", "ser2net", "-n", "-d", "-c", config.c_str(), "-P", (folder_ / "ser2net.pid").c_str(),
               static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    if (pid_ < 0) return "cannot fork for ser2net";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(listening(rfc2217Port_) && listening(socketPort_))) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "ser2net ended at once (exit " + std::to_string(WEXITSTATUS(status)) +
               "; is it installed? scripts/setup.sh installs it); its log: " + logText();
      }
      if (std::chrono::steady_clock::now() > until) return "ser2net did not listen within 10 s; its log: " + logText();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // Ended by this signal and waited for.
  void stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port_); }
  std::string socket() const { return "socket://127.0.0.1:" + std::to_string(socketPort_); }
  int socketPort() const { return socketPort_; }
  int rfc2217Port() const { return rfc2217Port_; }
  std::string logText() const {
    std::ifstream in(folder_ / "ser2net.log");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string device_;
  std::filesystem::path folder_;
  int rfc2217Port_, socketPort_;
  pid_t pid_ = -1;
};

}  // namespace support
