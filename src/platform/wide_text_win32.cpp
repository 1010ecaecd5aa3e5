#include "platform/wide_text.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

constexpr UINT kGbk = 936;
constexpr wchar_t kReplacement = 0xFFFD;

// Strictly, or not at all: false when the input is not valid in the code page.
bool toWideStrict(UINT codePage, std::string_view bytes, std::wstring& out) {
  out.clear();
  if (bytes.empty()) return true;
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                             out.data(), n) == n;
}

// Invalid input piece by piece: the longest valid character at each place
// (GBK characters are one or two bytes, UTF-8 ones up to four), else U+FFFD
// for one byte.
std::wstring toWide(UINT codePage, std::string_view bytes) {
  std::wstring out;
  if (toWideStrict(codePage, bytes, out)) return out;
  out.clear();
  const std::size_t longest = codePage == CP_UTF8 ? 4 : 2;
  std::wstring piece;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t taken = 0;
    for (std::size_t length = std::min(longest, bytes.size() - at); length >= 1 && !taken; --length)
      if (toWideStrict(codePage, bytes.substr(at, length), piece) && piece.size() <= 2) taken = length;
    if (taken) {
      out += piece;
      at += taken;
    } else {
      out += kReplacement;
      ++at;
    }
  }
  return out;
}

std::string fromWide(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  // Unpaired surrogates and characters the code page lacks become its default
  // character; best-fit look-alikes are not taken.
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring widen(std::string_view utf8) { return toWide(CP_UTF8, utf8); }

std::string narrow(std::wstring_view utf16) { return fromWide(CP_UTF8, utf16); }

std::string utf8FromGbk(std::string_view gbk) { return narrow(toWide(kGbk, gbk)); }

std::string gbkFromUtf8(std::string_view utf8) { return fromWide(kGbk, widen(utf8)); }

}  // namespace platform
