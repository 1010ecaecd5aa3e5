#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "platform/profile_file.h"
#include "platform/scoped_win32.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

FileFailure systemFailure(DWORD error) {
  wchar_t* words = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  const ScopedLocal owner(words);
  std::wstring text = length ? std::wstring(words, length) : L"error " + std::to_wstring(error);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  return FileFailure{FileFailure::Kind::System, narrow(text), causeOfSystemError(static_cast<int>(error))};
}

FileFailure lastFailure() { return systemFailure(GetLastError()); }

// Names that open a device, not a file: the device namespace (\\.\COM1,
// \\.\pipe\x) and the reserved names, which stand for a device in any folder
// and with any extension. Opening such a device may act on another program's port.
bool namesADevice(const fs::path& name) {
  const std::wstring& full = name.native();
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"//./")) return true;
  if (full.starts_with(L"\\\\?\\") && !(full.size() > 6 && full[5] == L':') && !full.starts_with(L"\\\\?\\UNC\\"))
    return true;
  std::wstring base = name.filename().native();
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L':')) base.pop_back();
  for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" || base == L"CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) && base[3] >= L'0' && base[3] <= L'9';
}

// The file a link finally stands for, so that a save replaces that file and
// the link stays; anything else as named.
fs::path finalName(const fs::path& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return name;
  ScopedFile file(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return name;
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
  }
  if (length == 0 || length >= final.size()) return name;
  final.resize(length);
  return fs::path(final);
}

fs::path folderOf(const fs::path& name) {
  return name.has_parent_path() ? name.parent_path() : fs::path(L".");
}

// Created exclusively: a stale file or a planted link of the same name is
// never written to.
std::variant<ScopedFile, FileFailure> createTemporary(const fs::path& target, fs::path& temp, DWORD flags) {
  static unsigned counter = 0;
  const auto now = GetTickCount64();
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folderOf(target) / (L"." + target.filename().native() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(now) + L"-" + std::to_wstring(counter++) + L".tmp");
    ScopedFile file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
    if (file) return file;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return lastFailure();
  }
  return systemFailure(ERROR_FILE_EXISTS);
}

// What stands at the target: nothing, a file, or something no save may replace.
std::optional<FileFailure> checkExisting(const fs::path& target, bool& exists) {
  if (namesADevice(target)) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  const DWORD attributes = GetFileAttributesW(target.c_str());
  exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return systemFailure(error);  // a missing folder, among others
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  // A file made read-only (or whose access list denies this user writing) is
  // not replaced, though the folder would allow a new file in its place.
  if (attributes & FILE_ATTRIBUTE_READONLY) return FileFailure{FileFailure::Kind::ReadOnly, "", Cause::NoPermission};
  ScopedFile probe(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe && GetLastError() == ERROR_ACCESS_DENIED)
    return FileFailure{FileFailure::Kind::ReadOnly, "", Cause::NoPermission};
  return std::nullopt;
}

}  // namespace

std::variant<std::string, FileFailure> readProfileFile(const fs::path& file) {
  if (namesADevice(file)) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastFailure();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  ScopedFile in(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) return lastFailure();
  if (GetFileType(in.get()) != FILE_TYPE_DISK) return FileFailure{FileFailure::Kind::NotARegularFile, "", Cause::Other};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(in.get(), &size)) return lastFailure();
  if (static_cast<std::uintmax_t>(size.QuadPart) > kProfileFileLimit) return FileFailure{FileFailure::Kind::TooLarge, "", Cause::Other};
  // The file may still grow while it is read.
  std::string text;
  char chunk[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), chunk, sizeof chunk, &got, nullptr)) return lastFailure();
    if (got == 0) break;
    text.append(chunk, got);
    if (text.size() > kProfileFileLimit) return FileFailure{FileFailure::Kind::TooLarge, "", Cause::Other};
  }
  return text;
}

std::optional<FileFailure> checkProfileTarget(const fs::path& file) {
  const fs::path target = finalName(file);
  bool exists = false;
  if (auto refused = checkExisting(target, exists)) return refused;
  // Only a file created there proves that the folder takes one.
  fs::path temp;
  auto created = createTemporary(target, temp, FILE_FLAG_DELETE_ON_CLOSE);
  if (auto* failure = std::get_if<FileFailure>(&created)) return std::move(*failure);
  return std::nullopt;
}

std::optional<FileFailure> writeProfileFile(const fs::path& file, std::string_view content) {
  const fs::path target = finalName(file);
  bool exists = false;
  if (auto refused = checkExisting(target, exists)) return refused;

  fs::path temp;
  auto created = createTemporary(target, temp, 0);
  if (auto* failure = std::get_if<FileFailure>(&created)) return std::move(*failure);
  ScopedFile out = std::move(std::get<ScopedFile>(created));
  const auto fail = [&](DWORD error) {
    out.reset();
    DeleteFileW(temp.c_str());
    return systemFailure(error);
  };
  while (!content.empty()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 20));
    if (!WriteFile(out.get(), content.data(), chunk, &wrote, nullptr) || wrote == 0) return fail(GetLastError());
    content.remove_prefix(wrote);
  }
  if (!FlushFileBuffers(out.get())) return fail(GetLastError());
  out.reset();
  // ReplaceFile keeps the target's security and attributes, which a rename loses.
  if (exists && ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return std::nullopt;
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(GetLastError());
  return std::nullopt;
}

}  // namespace platform
