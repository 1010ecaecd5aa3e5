#include "cli/stderr_terminal.h"

#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004  // Windows 10 and later; absent from older headers
#endif

namespace cli {

StderrKind stderrKind() {
  // Left on at exit, as other console programs leave it: the console's own
  // programs work either way.
  static const StderrKind kind = [] {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // NUL is a character device too, but no console: only a console gets progress.
    if (err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return StderrKind::NoTerminal;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return StderrKind::EscapeTerminal;
    return SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) ? StderrKind::EscapeTerminal
                                                                         : StderrKind::PlainTerminal;
  }();
  return kind;
}

std::size_t stderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  // The console wraps on writing the last column, before the line's end: one less.
  return columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
}

}  // namespace cli
