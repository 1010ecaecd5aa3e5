/*
 * Reads once per process whether descriptor 2 is a terminal and whether TERM is "dumb", and reads
 * the width again on every call, since the window may be resized.
 */
#include "cli/stderr_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace cli {

StderrKind stderrKind() {
  static const StderrKind kind = [] {
    if (!isatty(2)) return StderrKind::NoTerminal;
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0 ? StderrKind::PlainTerminal : StderrKind::EscapeTerminal;
  }();
  return kind;
}

std::size_t stderrColumns() {
  winsize size{};
  if (ioctl(2, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace cli
