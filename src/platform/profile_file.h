// Profile files on disk, the same for every client. Reading takes only a
// regular file of profile size, so a name that points at a pipe, a device or
// a folder can neither hang nor flood a client. Saving writes a temporary file
// of a unique name beside the target, flushes it to disk and renames it over
// the target: the target is the old file or the new one, never half of one,
// and no other file is ever written through a stale name or a link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/system_cause.h"

namespace platform {

// A profile is a few hundred bytes; anything far larger is not one.
inline constexpr std::uintmax_t kProfileFileLimit = 1024 * 1024;

// File names travel as UTF-8 in every client; a narrow path would be taken in
// the Windows code page and miss every name that is not plain ASCII.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path& path);

struct FileFailure {
  enum class Kind {
    System,           // the system refused; why holds its words
    NotARegularFile,  // a folder, a pipe, a device: nothing was read or replaced
    TooLarge,         // larger than kProfileFileLimit; nothing was read
    ReadOnly,         // a save's existing target that this user may not write: left as it is
  };
  Kind kind = Kind::System;
  std::string why;              // the system's words (System)
  Cause cause = Cause::Other;   // what they mean (System)
};

std::variant<std::string, FileFailure> readProfileFile(const std::filesystem::path& file);

// Whether a save to file can succeed, tried without touching the target: its
// folder takes a new file, and the target, where it exists, is a regular file
// (through any links) that this user may write: a file made read-only is not
// replaced, as a shell's redirect would not. Clients ask before they spend a
// session on the instrument.
std::optional<FileFailure> checkProfileTarget(const std::filesystem::path& file);

// On failure the target is as it was and no temporary file is left. An existing
// target keeps its permissions; a new one gets 0666 less the umask; a target
// that is a link keeps the link and the file it points to is replaced.
std::optional<FileFailure> writeProfileFile(const std::filesystem::path& file, std::string_view content);

}  // namespace platform
