#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/profile_file.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

FileFailure systemFailure(int error) {
  return FileFailure{FileFailure::Kind::System, errnoText(error), causeOfSystemError(error)};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // close() reports what a delayed write failed with; it must be looked at.
  int release() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The name a file finally has: links followed as the kernel follows them, the
// last one allowed to point at nothing yet, so a save through it creates the file.
std::variant<fs::path, FileFailure> finalName(fs::path name) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) return name;
      return systemFailure(errno);
    }
    if (!S_ISLNK(st.st_mode)) return name;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length < 0) return systemFailure(errno);
    target.resize(static_cast<std::size_t>(length));
    const fs::path next(target);
    name = next.is_absolute() ? next : name.parent_path() / next;
  }
  return systemFailure(ELOOP);
}

fs::path folderOf(const fs::path& name) {
  return name.has_parent_path() ? name.parent_path() : fs::path(".");
}

// Created exclusively and never through a link: a stale file or a planted
// link of the same name is never written to.
std::variant<int, FileFailure> createTemporary(const fs::path& target, fs::path& temp) {
  static unsigned counter = 0;
  const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%d-%llx-%u.tmp", static_cast<int>(::getpid()), now, counter++);
    temp = folderOf(target) / ("." + target.filename().string() + tail);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return systemFailure(errno);
  }
  return systemFailure(EEXIST);
}

// The file a save replaces or creates. One that exists must be a regular
// file: renaming over a device or a pipe would replace it, and a folder
// cannot be replaced.
std::variant<fs::path, FileFailure> saveTarget(const fs::path& file, struct stat& st, bool& exists) {
  auto resolved = finalName(file);
  if (std::holds_alternative<FileFailure>(resolved)) return resolved;
  const fs::path& target = std::get<fs::path>(resolved);
  exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return systemFailure(errno);
  if (exists && !S_ISREG(st.st_mode)) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  // The folder's permissions would allow the rename over it; the file's own say no.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
    return FileFailure{FileFailure::Kind::ReadOnly, "", Cause::NoPermission};
  return resolved;
}

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int fsyncRetrying(int fd) {
  int result;
  while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  return result;
}

// A save's temporary file, created beside the file it is to replace.
struct Prepared {
  fs::path target, temp;
  struct stat st;
  bool exists;
  int fd;
};

std::variant<Prepared, FileFailure> prepareSave(const fs::path& file) {
  Prepared p{};
  auto resolved = saveTarget(file, p.st, p.exists);
  if (auto* failure = std::get_if<FileFailure>(&resolved)) return std::move(*failure);
  p.target = std::get<fs::path>(resolved);
  auto created = createTemporary(p.target, p.temp);
  if (auto* failure = std::get_if<FileFailure>(&created)) return std::move(*failure);
  p.fd = std::get<int>(created);
  return p;
}

}  // namespace

std::variant<std::string, FileFailure> readProfileFile(const fs::path& file) {
  // Looked at before it is opened: opening a device may already act on it,
  // and opening a pipe waits for a writer.
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return systemFailure(errno);
  if (!S_ISREG(st.st_mode)) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return systemFailure(errno);
  if (::fstat(fd.get(), &st) != 0) return systemFailure(errno);  // the name may have changed meanwhile
  if (!S_ISREG(st.st_mode)) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  if (static_cast<std::uintmax_t>(st.st_size) > kProfileFileLimit) return FileFailure{FileFailure::Kind::TooLarge, "", Cause::Other};
  // The file may still grow while it is read.
  std::string text;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure(errno);
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > kProfileFileLimit) return FileFailure{FileFailure::Kind::TooLarge, "", Cause::Other};
  }
  return text;
}

std::optional<FileFailure> checkProfileTarget(const fs::path& file) {
  // Only a file created there proves that the folder takes one (modes, ACLs,
  // read-only mounts, root's privileges all enter into it).
  auto prepared = prepareSave(file);
  if (auto* failure = std::get_if<FileFailure>(&prepared)) return std::move(*failure);
  const Prepared& p = std::get<Prepared>(prepared);
  ::close(p.fd);
  ::unlink(p.temp.c_str());
  return std::nullopt;
}

std::optional<FileFailure> writeProfileFile(const fs::path& file, std::string_view content) {
  auto prepared = prepareSave(file);
  if (auto* failure = std::get_if<FileFailure>(&prepared)) return std::move(*failure);
  const Prepared& p = std::get<Prepared>(prepared);
  Fd fd(p.fd);
  const auto fail = [&](int error) {
    ::unlink(p.temp.c_str());
    return systemFailure(error);
  };
  if (p.exists) {
    if (::fchmod(fd.get(), p.st.st_mode & 07777) != 0) return fail(errno);
    // Only root can give a file away; anyone else keeps it as their own.
    if ((p.st.st_uid != ::geteuid() || p.st.st_gid != ::getegid()) && ::fchown(fd.get(), p.st.st_uid, p.st.st_gid) != 0 &&
        ::geteuid() == 0)
      return fail(errno);
  }
  errno = 0;  // a write of no bytes sets none
  if (!writeAll(fd.get(), content)) return fail(errno ? errno : EIO);
  if (fsyncRetrying(fd.get()) != 0) return fail(errno);
  if (fd.release() != 0) return fail(errno);
  if (::rename(p.temp.c_str(), p.target.c_str()) != 0) return fail(errno);
  // The rename itself is on disk only once the folder is.
  Fd folder(::open(folderOf(p.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) fsyncRetrying(folder.get());
  return std::nullopt;
}

}  // namespace platform
