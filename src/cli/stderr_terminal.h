// What standard error is, for the progress lines: no terminal, a terminal that
// takes no escape sequences (TERM=dumb, a Windows console without virtual
// terminal processing: Windows 7), or one that rewrites lines in place.
#pragma once

#include <cstddef>

namespace cli {

enum class StderrKind { NoTerminal, PlainTerminal, EscapeTerminal };

// Asked once per program; on Windows it turns on the console's escape
// sequences where the console has them.
StderrKind stderrKind();

// The terminal's width in columns now (it may have been resized); 0 when
// unknown.
std::size_t stderrColumns();

}  // namespace cli
