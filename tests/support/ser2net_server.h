// A real device server for the tests: Debian's ser2net in front of serial
// devices (simulated instruments' pseudo-terminals), on 127.0.0.1 with free
// ports, one RFC 2217 (telnet) and one raw TCP accepter per device; started
// from a generated configuration and stopped by its pid.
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  // devices: the serial devices, each behind an RFC 2217 (telnet) and a raw
  // accepter of its own; folder: where the configuration and log go.
  Ser2net(std::vector<std::string> devices, std::filesystem::path folder)
      : devices_(std::move(devices)), folder_(std::move(folder)) {
    // Two per device, none twice: the kernel may hand out a port it just freed.
    std::set<int> taken;
    while (socketPorts_.size() < devices_.size()) {
      const int port = freeTcpPort();
      if (port <= 0 || !taken.insert(port).second) continue;
      (rfc2217Ports_.size() > socketPorts_.size() ? socketPorts_ : rfc2217Ports_).push_back(port);
    }
  }
  Ser2net(std::string device, std::filesystem::path folder)
      : Ser2net(std::vector<std::string>{std::move(device)}, std::move(folder)) {}
  ~Ser2net() { stop(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Started and listening on every port, or an error in words.
  std::string start() {
    const auto config = folder_ / "ser2net.yaml";
    {
      std::ofstream out(config);
      for (std::size_t i = 0; i < devices_.size(); ++i)
        out << "connection: &rfc2217_" << i << "\n"
            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Ports_[i] << "\n"
            << "  connector: serialdev," << devices_[i] << ",9600n81,local\n"
            << "  options:\n    kickolduser: false\n"
            << "connection: &raw_" << i << "\n"
            << "  accepter: tcp,127.0.0.1," << socketPorts_[i] << "\n"
            << "  connector: serialdev," << devices_[i] << ",9600n81,local\n"
            << "  options:\n    kickolduser: false\n";
    }
    const std::string log = (folder_ / "ser2net.log").string();
    std::fflush(nullptr);  // or the child's freopen writes this process's buffered output again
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
    while (!allListening()) {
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

  // The endpoints of device i (in the order given).
  std::string rfc2217(std::size_t i = 0) const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Ports_[i]); }
  std::string socket(std::size_t i = 0) const { return "socket://127.0.0.1:" + std::to_string(socketPorts_[i]); }
  int socketPort(std::size_t i = 0) const { return socketPorts_[i]; }
  int rfc2217Port(std::size_t i = 0) const { return rfc2217Ports_[i]; }
  std::string logText() const {
    std::ifstream in(folder_ / "ser2net.log");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  bool allListening() const {
    for (std::size_t i = 0; i < devices_.size(); ++i)
      if (!listening(rfc2217Ports_[i]) || !listening(socketPorts_[i])) return false;
    return true;
  }

  std::vector<std::string> devices_;
  std::filesystem::path folder_;
  std::vector<int> rfc2217Ports_, socketPorts_;
  pid_t pid_ = -1;
};

}  // namespace support
