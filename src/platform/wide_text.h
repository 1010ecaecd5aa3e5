// Text at the Win32 boundary: UTF-8 inside the program, UTF-16 for Windows,
// code page 936 (GBK) on the serial line whatever the system's code page.
// Input that is not valid in its encoding never fails a conversion and never
// swallows its neighbours: each bad byte or unit becomes U+FFFD (in GBK, "?").
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

std::string utf8FromGbk(std::string_view gbk);
std::string gbkFromUtf8(std::string_view utf8);

}  // namespace platform
