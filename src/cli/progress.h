// What the sessions tell standard error while they run: one progress line per
// port (step and state), rewritten in place, only on a terminal; and the trace
// of every byte with its time stamp.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class Progress {
 public:
  Progress(std::vector<std::string> ports, bool wanted);
  void set(std::size_t line, std::string state);
  void trace(const std::string& port, char direction, std::string_view bytes);
  // A line of its own below the progress lines.
  void note(const std::string& line);
  // Leaves the lines as they are and moves below them.
  void finish();

 private:
  void redraw();  // under mutex_

  std::mutex mutex_;
  std::vector<std::string> ports_;
  std::vector<std::string> states_;
  bool shown_ = false;   // lines are on the terminal
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

bool stderrIsTerminal();

// The bytes as a reader can see them: printable ASCII as is, the rest escaped.
std::string escaped(std::string_view bytes);

}  // namespace cli
