// Known cases of the portable code page 936 decoder. That it matches Windows
// for every byte and pair is shown under wine (tests/e2e/cp936).
#include <gtest/gtest.h>

#include <string>

#include "platform/cp936.h"

TEST(Cp936, DecodesAsWindowsDoes) {
  using namespace std::string_literals;
  struct Case { std::string bytes, utf8; const char* what; };
  const Case cases[] = {
      {"", "", "nothing"},
      {"Ver 2.1\r\n", "Ver 2.1\r\n", "ASCII as it is, controls too"},
      {"A\0B"s, "A\0B"s, "a zero byte kept"},
      {"\xB0\xE6\xB1\xBE", "版本", "two pairs"},
      {"V\xB0\xE6", "V版", "a pair after ASCII"},
      {"\x80", "€", "0x80 alone is the euro sign in Windows' table"},
      {"\xFF", "\uFFFD", "0xFF is no character"},
      {"\xFF\xB0\xE6", "\uFFFD版", "0xFF does not take the next byte"},
      {"V1\xB0", "V1\uFFFD", "a lead byte at the end"},
      {"\x81\x41", "丄", "0x41 is a trail after a lead"},
      {"\x81\x7F", "\uFFFD\x7F", "0x7F is no trail: the lead alone is marked, 0x7F kept"},
      {"\x81\x30\x31", "\uFFFD01", "nor is a digit"},
      {"\x81\x81\x41", "亖A", "a lead byte is a trail after a lead"},
      {"\xB0\x80", "皜", "0x80 is a trail after a lead"},
      {"\xB0\xFF", "\uFFFD\uFFFD", "0xFF is no trail"},
      {"\xAA\xA1", "\uE000", "the user-defined area is private use, as in Windows"},
      {"\xA1\x40", "\uE4C6", "so is the rest of the symbol rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::utf8FromCp936(c.bytes), c.utf8);
  }
}
