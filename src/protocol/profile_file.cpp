#include "protocol/profile_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace protocol {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::variant<std::string, FileFailure> readProfileFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return FileFailure{false, std::strerror(errno)};
  // The size as the open file has it: a name may point at a device or a pipe,
  // so the read itself is bounded too.
  std::string text;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kProfileFileLimit) return FileFailure{true, "larger than 1 MiB"};
  }
  if (in.bad()) return FileFailure{false, "read error"};
  return text;
}

std::optional<FileFailure> writeProfileFile(const std::filesystem::path& file, std::string_view content) {
  namespace fs = std::filesystem;
  fs::path temp = file;
  temp += ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return FileFailure{false, std::strerror(errno)};
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(temp, ignored);
      return FileFailure{false, "write error"};
    }
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return FileFailure{false, ec.message()};
  }
  return std::nullopt;
}

}  // namespace protocol
