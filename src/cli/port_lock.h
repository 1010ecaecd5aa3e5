// One session per port: mmsctl holds a lock on the port from before its first
// open to after its last close, so that a second mmsctl cannot slip a command
// in between two of ours in a reopen pause. Linux: flock on a file in
// /run/lock named by the device's identity (released by the kernel when the
// holder dies, so a dead holder's lock is simply taken over); Windows: a named
// mutex (an abandoned one is taken over).
#pragma once

#include <memory>
#include <string>

namespace cli {

// What a port name means, for telling whether two names are one port: the
// device's identity on Linux (links resolved), the port's name on Windows
// (case, a \\.\ prefix and leading zeros aside).
std::string portIdentity(const std::string& port);

class PortLock {
 public:
  // Tries once, at once; never waits for the holder.
  explicit PortLock(const std::string& port);
  // The lock of a device server's endpoint, by a key of its address and port.
  struct Named {};
  PortLock(Named, const std::string& key);
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Another process holds the port: not ours to use.
  bool inUse() const { return inUse_; }
  // The holder as "1234 (mmsctl)", where it can be known; else empty.
  const std::string& holder() const { return holder_; }

 private:
  struct Held;  // what holds the lock; released when it goes
  void take(const std::string& name);
  std::unique_ptr<Held> held_;
  bool inUse_ = false;
  std::string holder_;
};

}  // namespace cli
