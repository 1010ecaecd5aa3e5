// Text from the instrument on its way to a terminal: the instrument decides
// its bytes, so none of them may reach the terminal as a control character
// (an escape sequence could retitle the window, clear the screen or move the
// cursor over earlier output).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Printable text, Chinese included, as it is. C0 controls, DEL and C1
// controls (U+0080 to U+009F) become \xNN, a backslash \\, so that the text
// reads back unambiguously; a byte that is not UTF-8 also becomes \xNN.
std::string escapedForTerminal(std::string_view utf8);

// The byte as \xNN, in lower-case hex as every escape here is written.
void appendEscapedByte(std::string& out, unsigned char byte);

// Columns the text takes on a terminal: East Asian wide and full-width
// characters two, combining marks none, anything else one (a byte that is not
// UTF-8 one, as U+FFFD).
std::size_t displayWidth(std::string_view utf8);

// The text cut to at most width columns, at a character's end (a wide
// character that would straddle the edge goes whole).
std::string cutTo(std::string_view utf8, std::size_t width);

// The text followed by blanks up to width columns (none when it is wider).
std::string paddedTo(std::string_view utf8, std::size_t width);

}  // namespace platform
