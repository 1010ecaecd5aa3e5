#include "cli/port_lock.h"

#include <cctype>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace cli {

namespace {

// The first folder where the lock file can be opened; every mmsctl looks in
// the same order, so they meet in the same file.
constexpr const char* kLockFolders[] = {"/run/lock", "/var/lock", "/tmp"};

// The lock file's name for a port, or empty when the port is nothing that can
// be opened (it does not exist: its open fails anyway).
std::string lockName(const std::string& port) {
  struct stat st {};
  if (::stat(port.c_str(), &st) != 0) return {};
  char name[96];
  if (S_ISCHR(st.st_mode)) {
    std::snprintf(name, sizeof name, "mmsctl-c%u.%u.lock", ::major(st.st_rdev), ::minor(st.st_rdev));
  } else {
    std::snprintf(name, sizeof name, "mmsctl-i%ju.%ju.lock", static_cast<std::uintmax_t>(st.st_dev),
                  static_cast<std::uintmax_t>(st.st_ino));
  }
  return name;
}

// Opens the lock file, never through a link and never anything but a plain
// file: a planted link must not let us truncate a file someone owns. An
// existing file is opened without O_CREAT, which the kernel's protection of
// other users' files in sticky folders would refuse.
int openLockFile(const std::string& path, bool& writable) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == EACCES) {
      writable = false;  // a lock is taken on a read-only open as well
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0 && errno == ENOENT) {
      writable = true;
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // made by another mmsctl meanwhile
      if (fd >= 0) ::fchmod(fd, 0666);          // any user's mmsctl must open it too
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

std::string holderOf(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  long pid = 0;
  if (std::sscanf(text, "%ld", &pid) != 1 || pid <= 0) return {};
  std::string holder = std::to_string(pid);
  std::ifstream comm("/proc/" + holder + "/comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) holder += ", " + name;
  return holder;
}

}  // namespace

struct PortLock::Held {
  int fd;
  ~Held() { ::close(fd); }
};

std::string portIdentity(const std::string& port) {
  struct stat st {};
  if (::stat(port.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode)) return "c" + std::to_string(st.st_rdev);
    return "i" + std::to_string(st.st_dev) + "." + std::to_string(st.st_ino);
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(port, ec);
  return "p" + (ec ? port : absolute.lexically_normal().string());
}

PortLock::PortLock(const std::string& port) { take(lockName(port)); }

PortLock::PortLock(Named, const std::string& key) {
  std::string name = "mmsctl-n";
  for (const char c : key) name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  take(name + ".lock");
}

void PortLock::take(const std::string& name) {
  if (name.empty()) return;
  for (const char* folder : kLockFolders) {
    bool writable = false;
    const int fd = openLockFile(std::string(folder) + "/" + name, writable);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held_ = std::make_unique<Held>(fd);
      if (writable) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        // Unwritten, the holder is only unknown to a second mmsctl.
        if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
      }
      return;
    }
    if (errno == EWOULDBLOCK) {
      inUse_ = true;
      holder_ = holderOf(fd);
      ::close(fd);
      return;
    }
    ::close(fd);
  }
}

PortLock::~PortLock() = default;

}  // namespace cli
