// Under Windows (wine), the portable decoder gives what the window gives:
// every byte alone, every pair, and longer mixtures where pieces are refused
// and taken again. Stops at the first difference and names it.
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "platform/cp936.h"
#include "platform/wide_text.h"

namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  char two[4];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%s%02X", out.empty() ? "" : " ", b);
    out += two;
  }
  return out.empty() ? "(none)" : out;
}

bool same(std::string_view bytes) {
  const std::string windows = platform::utf8FromGbk(bytes);
  const std::string portable = platform::utf8FromCp936(bytes);
  if (windows == portable) return true;
  std::fprintf(stderr, "cp936: bytes %s: Windows gives UTF-8 %s, the portable decoder %s\n", hex(bytes).c_str(),
               hex(windows).c_str(), hex(portable).c_str());
  return false;
}

}  // namespace

int main() {
  std::string bytes;
  for (unsigned first = 0; first < 256; ++first) {
    bytes.assign(1, static_cast<char>(first));
    if (!same(bytes)) return 1;
    for (unsigned second = 0; second < 256; ++second) {
      bytes.assign({static_cast<char>(first), static_cast<char>(second)});
      if (!same(bytes)) return 1;
    }
  }

  const std::string_view mixed[] = {
      "Ver \xB0\xE6\xB1\xBE 2.1\r\n",  // valid as a whole
      "\xB0\xE6\xB1",                  // a lead byte at the end
      "\xB0\xE6\x81\x7F\xB1\xBE",      // a lead byte before a byte that is no trail
      "\x81\x30\x81\x41\x81",          // the same before a digit, then a pair, then a lone lead
      "\x80\x80\xFF\xFF\x81\x81\x81",  // euro signs, bytes that are nothing, a pair of leads and one left
      "\xFF\xB0\xE6\x80\x41\xFE\xFE\xFE",
  };
  for (std::string_view m : mixed)
    if (!same(m)) return 1;

  // Longer mixtures from bytes of every kind, each of them likely to meet each
  // other one: ASCII, 0x7F, 0x80, lead bytes at both ends, trails only, 0xFF.
  const unsigned char kinds[] = {0x00, 0x0D, 0x30, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x81,
                                 0xA1, 0xAA, 0xB0, 0xE6, 0xFE, 0xFF};
  std::mt19937 random(936);
  std::uniform_int_distribution<std::size_t> kind(0, sizeof kinds - 1), length(3, 12);
  constexpr int kMixtures = 200000;
  for (int n = 0; n < kMixtures; ++n) {
    bytes.resize(length(random));
    for (char& b : bytes) b = static_cast<char>(kinds[kind(random)]);
    if (!same(bytes)) return 1;
  }

  std::printf("cp936: 256 bytes, 65536 pairs, %zu mixtures and %d random ones of 3 to 12 bytes: "
              "the portable decoder gives what Windows gives\n",
              sizeof mixed / sizeof mixed[0], kMixtures);
  return 0;
}
