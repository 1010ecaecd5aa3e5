#include "platform/terminal_text.h"

namespace platform {

namespace {

// The well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates,
// nothing beyond U+10FFFF) and its code point; length 0 when there is none.
struct Sequence {
  std::size_t length = 0;
  char32_t code = 0;
};

Sequence sequenceAt(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(at);
  if (lead < 0x80) return {1, lead};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4) return {};
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // below it a form is overlong
  char32_t code = lead & (0x7Fu >> length);
  if (at + length > s.size()) return {};
  for (std::size_t k = at + 1; k < at + length; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {};
    code = code << 6 | (b(k) & 0x3Fu);
  }
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {length, code};
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

void appendEscapedByte(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

std::string escapedForTerminal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Sequence s = sequenceAt(utf8, at);
    if (s.length == 0) {
      appendEscapedByte(out, static_cast<unsigned char>(utf8[at]));
      ++at;
      continue;
    }
    if (isControl(s.code)) appendEscapedByte(out, static_cast<unsigned char>(s.code));
    else if (s.code == '\\') out += "\\\\";
    else out += utf8.substr(at, s.length);
    at += s.length;
  }
  return out;
}

namespace {

// The wide ranges of Unicode's East Asian Width (W and F) that text here can
// hold: CJK, kana, hangul, full-width forms and the like.
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isCombining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

}  // namespace

std::size_t displayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Sequence s = sequenceAt(utf8, at);
    if (s.length == 0) {
      ++width;
      ++at;
      continue;
    }
    width += isCombining(s.code) ? 0 : isWide(s.code) ? 2 : 1;
    at += s.length;
  }
  return width;
}

std::string cutTo(std::string_view utf8, std::size_t width) {
  std::size_t used = 0, at = 0;
  while (at < utf8.size()) {
    const Sequence s = sequenceAt(utf8, at);
    const std::size_t length = s.length == 0 ? 1 : s.length;
    const std::size_t columns = s.length == 0 ? 1 : isCombining(s.code) ? 0 : isWide(s.code) ? 2 : 1;
    if (used + columns > width) break;
    used += columns;
    at += length;
  }
  return std::string(utf8.substr(0, at));
}

std::string paddedTo(std::string_view utf8, std::size_t width) {
  std::string out(utf8);
  const std::size_t have = displayWidth(utf8);
  if (have < width) out.append(width - have, ' ');
  return out;
}

}  // namespace platform
