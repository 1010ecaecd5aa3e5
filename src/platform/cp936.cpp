#include "platform/cp936.h"

#include "platform/cp936_table.h"

namespace platform {

namespace {

char16_t pairAt(unsigned lead, unsigned trail) {
  if (lead < cp936::kFirstLead || lead > cp936::kLastLead || trail < cp936::kFirstTrail ||
      trail > cp936::kLastTrail)
    return 0;
  return cp936::kPairs[lead - cp936::kFirstLead][trail - cp936::kFirstTrail];
}

void appendUtf8(std::string& out, char32_t c) {
  const auto byte = [&](char32_t b) { out += static_cast<char>(b); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | c >> 6);
    byte(0x80 | (c & 0x3F));
  } else {
    // The table holds no surrogates, so every unit is a whole character.
    byte(0xE0 | c >> 12);
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

}  // namespace

// As utf8FromGbk: at each place the longest piece Windows takes (a pair, then
// a byte alone), else U+FFFD for one byte. A text Windows takes whole decodes
// the same piece by piece, since only lead bytes begin pairs and none stands alone.
std::string utf8FromCp936(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t at = 0; at < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    char16_t c = b;
    std::size_t taken = 1;
    if (b >= 0x80) {
      const char16_t pair = at + 1 < bytes.size() ? pairAt(b, static_cast<unsigned char>(bytes[at + 1])) : 0;
      if (pair) {
        c = pair;
        taken = 2;
      } else {
        c = cp936::kHighBytes[b - 0x80] ? cp936::kHighBytes[b - 0x80] : u'\uFFFD';
      }
    }
    appendUtf8(out, c);
    at += taken;
  }
  return out;
}

}  // namespace platform
