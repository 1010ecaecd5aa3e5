// What the sessions tell standard error while they run: one progress line per
// port (step and state), only on a terminal, rewritten in place where it takes
// escape sequences, else a line per change; and the trace, a line per command
// sent and per reply received, with its time.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/stderr_terminal.h"

namespace cli {

class Progress {
 public:
  // waiting: the state each line shows before its session starts.
  Progress(std::vector<std::string> ports, bool wanted, const std::string& waiting);
  void set(std::size_t line, std::string state);
  // "MS PORT > BYTES": milliseconds since the program started, the bytes escaped.
  void trace(const std::string& port, char direction, std::string_view bytes);
  // A line of its own above the progress lines.
  void note(const std::string& line);
  // Results on standard output, above the progress lines when both go to one terminal.
  void output(const std::string& text);
  // Leaves the lines as they are and moves below them.
  void finish();

 private:
  void redraw();  // under mutex_
  void erase();   // under mutex_: the progress lines gone, the cursor where the first was
  std::string lineOf(std::size_t i) const;  // under mutex_: as shown, within the terminal's width

  std::mutex mutex_;
  std::vector<std::string> ports_;
  std::vector<std::string> states_;
  StderrKind kind_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

bool stderrIsTerminal();

// The bytes as a reader can see them: printable ASCII as is, the rest escaped.
std::string escaped(std::string_view bytes);

}  // namespace cli
