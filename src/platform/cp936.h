// Code page 936 (GBK) to UTF-8 without Windows, for the native mmsctl: the
// same text that utf8FromGbk gives on Windows, byte for byte, for any input.
// A byte that begins no character becomes U+FFFD on its own, so a bad lead
// byte never swallows the character after it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string utf8FromCp936(std::string_view bytes);

}  // namespace platform
