#include "platform/history_file.h"

#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "platform/scoped_win32.h"

namespace platform {

HistoryPlace historyPlace() {
  // The wide environment: the narrow one is in the ANSI code page.
  if (const wchar_t* chosen = _wgetenv(L"MMS_HISTORY")) {
    if (*chosen == L'\0') return {HistoryPlace::Kind::NotWanted, {}};
    return {HistoryPlace::Kind::File, std::filesystem::path(chosen)};
  }
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return {HistoryPlace::Kind::NoFolder, {}};
  return {HistoryPlace::Kind::File, std::filesystem::path(local) / L"MultiMasterSetup" / L"history.jsonl"};
}

namespace {

FileFailure failure(int error) {
  return FileFailure{FileFailure::Kind::System, std::system_category().message(error), causeOfSystemError(error)};
}

// Another handle on the file the append handle holds, if the name still leads
// to it; an empty one else.
ScopedFile sameFile(const std::filesystem::path& file, HANDLE appending, DWORD access) {
  ScopedFile other(CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (!other || !GetFileInformationByHandle(appending, &a) || !GetFileInformationByHandle(other.get(), &b) ||
      a.dwVolumeSerialNumber != b.dwVolumeSerialNumber || a.nFileIndexHigh != b.nFileIndexHigh ||
      a.nFileIndexLow != b.nFileIndexLow)
    return ScopedFile();
  return other;
}

// Whether the file, of this size, ends in a line's end. An empty file does, and
// so does one this user may not read: nothing can be done then.
bool endsALine(const std::filesystem::path& file, HANDLE appending, LONGLONG size) {
  if (size <= 0 || GetFileType(appending) != FILE_TYPE_DISK) return true;
  const ScopedFile reader = sameFile(file, appending, GENERIC_READ);
  if (!reader) return true;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(size - 1);
  at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
  char last = '\n';
  DWORD read = 0;
  if (!ReadFile(reader.get(), &last, 1, &read, &at) || read != 1) return true;
  return last == '\n';
}

}  // namespace

std::optional<FileFailure> appendHistoryLine(const std::filesystem::path& file, std::string_view line) {
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) return failure(error.value());
  if (std::filesystem::is_directory(file, error)) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  // Append-only access: every write lands whole at the end of the file.
  ScopedFile handle(CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return failure(static_cast<int>(GetLastError()));
  LARGE_INTEGER before{};
  const bool sized = GetFileSizeEx(handle.get(), &before);
  // A fragment an earlier program left (cut short, and not undone) would swallow
  // this record: the record then starts on a line of its own, in the same write.
  std::string bytes;
  if (sized && !endsALine(file, handle.get(), before.QuadPart)) {
    bytes = "\n";
    bytes += line;
    line = bytes;
  }
  DWORD written = 0;
  const bool wrote = WriteFile(handle.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  const DWORD writeError = wrote ? ERROR_DISK_FULL : GetLastError();  // a short write: the disk is full
  if (wrote && written == line.size()) return std::nullopt;
  // The part written would join the next record into one line nobody can read,
  // so it goes again, but only if the file grew by this write alone: another
  // program's record appended since stays.
  LARGE_INTEGER after{};
  if (written > 0 && sized && GetFileSizeEx(handle.get(), &after) && after.QuadPart == before.QuadPart + written)
    if (const ScopedFile cutter = sameFile(file, handle.get(), GENERIC_WRITE))
      if (SetFilePointerEx(cutter.get(), before, nullptr, FILE_BEGIN)) SetEndOfFile(cutter.get());
  return failure(static_cast<int>(writeError));
}

std::string localTimeText() {
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  FILETIME u{}, l{};
  SystemTimeToFileTime(&utc, &u);
  SystemTimeToFileTime(&local, &l);
  const auto ticks = [](const FILETIME& f) {
    return static_cast<long long>(static_cast<unsigned long long>(f.dwHighDateTime) << 32 | f.dwLowDateTime);
  };
  const long long offsetTicks = ticks(l) - ticks(u);  // 100 ns
  const int offsetMinutes = static_cast<int>((offsetTicks + (offsetTicks < 0 ? -300000000LL : 300000000LL)) / 600000000LL);
  return timeText(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds, offsetMinutes);
}

}  // namespace platform
