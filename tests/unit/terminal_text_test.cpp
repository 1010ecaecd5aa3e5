#include <gtest/gtest.h>

#include <string>

#include "platform/terminal_text.h"

TEST(TerminalText, ControlsAreEscapedAndTextIsKept) {
  using namespace std::string_literals;
  struct Case { std::string utf8, shown; const char* what; };
  const Case cases[] = {
      {"V2.1 版本", "V2.1 版本", "printable text, Chinese included"},
      {"\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J", "a retitle and a clear screen"},
      {"a\r\nb\tc", "a\\x0d\\x0ab\\x09c", "line ends and tabs too"},
      {"\0\x1f\x7f"s, "\\x00\\x1f\\x7f", "C0 bounds and DEL"},
      {"\u0080\u009b2J\u009f\u00a0", "\\x80\\x9b2J\\x9f\u00a0", "C1 controls, not the no-break space after them"},
      {"C:\\x1b", "C:\\\\x1b", "a backslash doubled, so that an escape reads back as one"},
      {"€\uFFFD", "€\uFFFD", "the replacement character is text"},
      {"\x9b" "2J", "\\x9b2J", "a byte that is not UTF-8 (a raw C1 control)"},
      {"\xe7\x89", "\\xe7\\x89", "a sequence cut short"},
      {"\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80", "an overlong form and a surrogate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = platform::escapedForTerminal(c.utf8);
    EXPECT_EQ(shown, c.shown);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto b = static_cast<unsigned char>(shown[i]);
      const bool c1 = b == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) <= 0x9F;
      EXPECT_FALSE(b < 0x20 || b == 0x7F || c1) << "a raw control at " << i;
    }
  }
}

TEST(DisplayWidth, CountsTerminalColumns) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {{"", 0},         {"baud", 4},        {"波特率", 6},         {"主机1", 5},
               {"ｶ", 1},        {"Ａ", 2},          {"e\xcc\x81", 1},      {"\xff", 1},
               {"MMS-V1.23", 9}};
  for (const auto& c : cases) EXPECT_EQ(platform::displayWidth(c.text), c.width) << c.text;
  EXPECT_EQ(platform::paddedTo("串口", 7), "串口   ");
  EXPECT_EQ(platform::paddedTo("master 1", 4), "master 1");
}

// A progress line cut to a narrow terminal: never wider, never half a character.
TEST(DisplayWidth, CutToColumns) {
  const struct {
    const char* text;
    std::size_t width;
    const char* cut;
  } cases[] = {{"COM7  setup", 4, "COM7"},     {"COM7", 20, "COM7"},          {"串口一", 3, "串"},
               {"串口一", 4, "串口"},          {"a串", 2, "a"},               {"e\xcc\x81x", 1, "e\xcc\x81"},
               {"\xff\xfe", 1, "\xff"},        {"", 0, ""},                   {"abc", 0, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::cutTo(c.text, c.width), c.cut) << c.text << " to " << c.width;
    EXPECT_LE(platform::displayWidth(platform::cutTo(c.text, c.width)), c.width) << c.text;
  }
}
