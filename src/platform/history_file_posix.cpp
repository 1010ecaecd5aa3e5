#include "platform/history_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The home folder the password database gives the effective user: services
// and env -i run without HOME.
std::optional<std::string> accountHome() {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int error;
  while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (error != 0 || !found || !found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

HistoryPlace historyPlaceFrom(const char* chosen, const char* stateHome, const char* home,
                              const std::function<std::optional<std::string>()>& accountHome) {
  if (chosen) {
    if (*chosen == '\0') return {HistoryPlace::Kind::NotWanted, {}};
    return {HistoryPlace::Kind::File, chosen};
  }
  // A relative folder is invalid by the XDG rules: the default then holds.
  if (stateHome && *stateHome == '/') return {HistoryPlace::Kind::File, std::filesystem::path(stateHome) / "mmsctl" / "history.jsonl"};
  std::optional<std::string> folder;
  if (home && *home == '/') folder = home;
  else if (auto account = accountHome(); account && account->starts_with('/')) folder = std::move(account);
  if (!folder) return {HistoryPlace::Kind::NoFolder, {}};
  return {HistoryPlace::Kind::File, std::filesystem::path(*folder) / ".local" / "state" / "mmsctl" / "history.jsonl"};
}

HistoryPlace historyPlace() {
  return historyPlaceFrom(std::getenv("MMS_HISTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"), accountHome);
}

namespace {

FileFailure failure(int error) {
  return FileFailure{FileFailure::Kind::System, errnoText(error), causeOfSystemError(error)};
}

// Our appenders take turns at a file, so that none takes another's record
// being written for a fragment. Not for good: one that stopped while it held
// the turn would stop every other; after a while an append goes ahead anyway.
void takeTurn(int fd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Whether a regular file, open as fd for appending, ends in a line's end. An
// empty file does, and so does one this user may not read: nothing can be done then.
bool endsALine(const std::filesystem::path& file, int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return true;
  // Read through a descriptor of its own (the one to append with is write-only,
  // so that a pipe nobody reads stays refused), and only if it is the same file.
  const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (reader < 0) return true;
  struct stat same{};
  char last = '\n';
  if (::fstat(reader, &same) == 0 && same.st_dev == st.st_dev && same.st_ino == st.st_ino && same.st_size > 0 &&
      ::pread(reader, &last, 1, same.st_size - 1) != 1)
    last = '\n';
  ::close(reader);
  return last == '\n';
}

}  // namespace

std::optional<FileFailure> appendHistoryLine(const std::filesystem::path& file, std::string_view line) {
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) return failure(error.value());
  // Without O_NONBLOCK a pipe nobody reads would hold the program here for good
  // (ENXIO); with it a pipe whose reader stalls gives EAGAIN instead of a wait.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0)
    return errno == EISDIR || errno == ENXIO ? FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other}
                                             : failure(errno);
  // A fragment an earlier program left (cut short, and not undone) would swallow
  // this record: the record then starts on a line of its own, in the same write.
  struct stat st{};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) takeTurn(fd);  // the turn ends with close()
  std::string bytes;
  if (regular && !endsALine(file, fd)) {
    bytes = "\n";
    bytes += line;
    line = bytes;
  }
  // One write: O_APPEND places it whole at the end, after any other program's.
  ssize_t n;
  do n = ::write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  const int writeError = errno;
  if (regular && n > 0 && static_cast<std::size_t>(n) != line.size()) {
    // A short write to a file: the disk is full. Its part would join the next
    // record into one line nobody can read, so it goes again. The offset ends
    // where this write ended; the file is cut only if it still ends there too,
    // so that a record appended since stays (ours take turns; an older
    // program that does not could still slip in between the look and the cut).
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= n && ::fstat(fd, &st) == 0 && st.st_size == end) (void)::ftruncate(fd, end - n);
  }
  ::close(fd);
  if (n < 0) return failure(writeError);
  if (static_cast<std::size_t>(n) != line.size()) return failure(ENOSPC);
  return std::nullopt;
}

std::string localTimeText() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return timeText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000), static_cast<int>(local.tm_gmtoff / 60));
}

}  // namespace platform
