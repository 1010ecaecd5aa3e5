// Asks Windows for every byte and every byte pair of code page 936 and prints
// them as src/platform/cp936_table.cpp. Refuses (exit 1, saying why) when
// Windows' answers do not fit what the portable decoder assumes: ASCII below
// 0x80, pairs only from lead bytes and inside the table's ranges, no lead byte
// standing alone, a pair that is not one character being its two bytes alone,
// and no character outside the Basic Multilingual Plane.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cp936_table.h"

namespace {

namespace cp = platform::cp936;

constexpr UINT kCodePage = 936;

// Strictly, as utf8FromGbk tries each piece: false when Windows refuses it.
bool decode(const unsigned char* bytes, int length, std::wstring& out) {
  wchar_t units[8];
  const int n = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), length,
                                    units, 8);
  if (n <= 0) return false;
  out.assign(units, static_cast<std::size_t>(n));
  return true;
}

[[noreturn]] void refuse(const char* what, unsigned first, int second = -1) {
  if (second < 0) std::fprintf(stderr, "cp936-table: byte %02X: %s\n", first, what);
  else std::fprintf(stderr, "cp936-table: bytes %02X %02X: %s\n", first, second, what);
  std::exit(1);
}

bool isSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Ideographs go into the source as they are, so that a row can be read;
// everything else as an escape.
void putUnit(std::string& line, wchar_t c) {
  const unsigned u = c;
  if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF)) {
    line += static_cast<char>(0xE0 | u >> 12);
    line += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    line += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u == 0) {
    line += "\\0";  // no digit is ever written as itself, so none can follow
  } else {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", u);
    line += escape;
  }
}

// Sixteen units a line, each line's first bytes in its comment; `end` closes
// the last line.
void putRow(const wchar_t* units, unsigned count, const char* end, const char* firstBytes, unsigned first) {
  for (unsigned at = 0; at < count; at += 16) {
    std::string line = "    u\"";
    for (unsigned k = at; k < count && k < at + 16; ++k) putUnit(line, units[k]);
    line += "\"";
    if (at + 16 >= count) line += end;
    std::printf("%s  // %s%02X\n", line.c_str(), firstBytes, first + at);
  }
}

}  // namespace

int main() {
  CPINFO info{};
  if (!GetCPInfo(kCodePage, &info)) refuse("GetCPInfo(936) failed", 0);
  bool lead[256] = {};
  for (int k = 0; k + 1 < MAX_LEADBYTES && info.LeadByte[k]; k += 2)
    for (unsigned b = info.LeadByte[k]; b <= info.LeadByte[k + 1]; ++b) lead[b] = true;

  bool alone[256] = {};
  wchar_t single[256] = {};
  std::wstring text;
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char one = static_cast<unsigned char>(b);
    if (!decode(&one, 1, text)) {
      if (b < 0x80) refuse("an ASCII byte that Windows refuses", b);
      continue;
    }
    if (text.size() != 1) refuse("not one UTF-16 unit", b);
    if (b < 0x80 ? static_cast<unsigned>(text[0]) != b : (text[0] == 0 || isSurrogate(text[0])))
      refuse(b < 0x80 ? "not ASCII" : "U+0000 or a surrogate", b);
    if (lead[b]) refuse("a lead byte that stands alone", b);
    alone[b] = true;
    single[b] = text[0];
  }

  static wchar_t pairs[cp::kLeads][cp::kTrails] = {};
  unsigned pairCount = 0;
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
      const bool taken = decode(bytes, 2, text);
      const bool bothAlone = alone[first] && alone[second];
      const int s = static_cast<int>(second);
      if (taken && lead[first] && text.size() != 1) refuse("a pair that is not one UTF-16 unit", first, s);
      if (!taken || text.size() == 2) {
        // Not a pair: Windows must take the two bytes exactly as it takes each alone.
        if (taken != bothAlone)
          refuse(taken ? "taken, though not both bytes are taken alone" : "refused, though both are taken alone",
                 first, s);
        if (taken && (text[0] != single[first] || text[1] != single[second]))
          refuse("not the two bytes as each is alone", first, s);
        continue;
      }
      if (text.size() != 1) refuse("more than two UTF-16 units", first, s);
      if (!lead[first]) refuse("a pair that does not begin with a lead byte", first, s);
      if (first < cp::kFirstLead || first > cp::kLastLead || second < cp::kFirstTrail || second > cp::kLastTrail)
        refuse("a pair outside the table's ranges", first, s);
      if (text[0] == 0 || isSurrogate(text[0])) refuse("a pair that decodes to U+0000 or a surrogate", first, s);
      pairs[first - cp::kFirstLead][second - cp::kFirstTrail] = text[0];
      ++pairCount;
    }
  }

  unsigned highCount = 0;
  for (unsigned b = 0x80; b < 256; ++b) highCount += single[b] != 0;

  // The file's line ends are "\n", not the console's "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  std::printf(
      "// Generated by tools/cp936-table from MultiByteToWideChar(936, MB_ERR_INVALID_CHARS)\n"
      "// of every byte and byte pair; do not edit. To make it again:\n"
      "//   cmake --build --preset windows --target cp936-table\n"
      "//   WINEDEBUG=-all wine build/windows/cp936-table.exe > src/platform/cp936_table.cpp\n"
      "// %u pairs and %u bytes from 0x80 up alone are characters; 0 marks the rest.\n"
      "#include \"platform/cp936_table.h\"\n\n"
      "namespace platform::cp936 {\n\n",
      pairCount, highCount);
  std::printf("const char16_t kHighBytes[0x80 + 1] =\n");
  putRow(single + 0x80, 0x80, ";", "", 0x80);
  std::printf("\nconst char16_t kPairs[kLeads][kTrails + 1] = {\n");
  for (unsigned l = 0; l < cp::kLeads; ++l) {
    char firstBytes[4];
    std::snprintf(firstBytes, sizeof firstBytes, "%02X ", cp::kFirstLead + l);
    putRow(pairs[l], cp::kTrails, ",", firstBytes, cp::kFirstTrail);
  }
  std::printf("};\n\n}  // namespace platform::cp936\n");
  return std::fflush(stdout) == 0 ? 0 : 1;
}
