// Profile files on disk, the same for every client: read whole, and written
// whole or not at all, so that a failed save never leaves half a profile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace protocol {

// A profile is a few hundred bytes; anything far larger is not one, and is
// refused before it is read into memory.
inline constexpr std::uintmax_t kProfileFileLimit = 1024 * 1024;

// File names travel as UTF-8 in every client; a narrow path would be taken in
// the Windows code page and miss every name that is not plain ASCII.
std::filesystem::path pathFromUtf8(std::string_view utf8);

struct FileFailure {
  bool tooLarge = false;  // larger than kProfileFileLimit; nothing was read
  std::string why;        // the system's words, for a message
};

std::variant<std::string, FileFailure> readProfileFile(const std::filesystem::path& file);

// Writes a temporary file beside the target and renames it into place; on
// failure the target is as it was and the temporary file is gone.
std::optional<FileFailure> writeProfileFile(const std::filesystem::path& file, std::string_view content);

}  // namespace protocol
