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

void appendHex(std::string& out, unsigned value) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[value >> 4 & 0xF];
  out += kDigits[value & 0xF];
}

}  // namespace

std::string escapedForTerminal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Sequence s = sequenceAt(utf8, at);
    if (s.length == 0) {
      appendHex(out, static_cast<unsigned char>(utf8[at]));
      ++at;
      continue;
    }
    if (isControl(s.code)) appendHex(out, static_cast<unsigned>(s.code));
    else if (s.code == '\\') out += "\\\\";
    else out += utf8.substr(at, s.length);
    at += s.length;
  }
  return out;
}

}  // namespace platform
