#include "cli/progress.h"

#include <cstdio>

#include "cli/stderr_terminal.h"
#include "platform/terminal_text.h"

namespace cli {

std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else platform::appendEscapedByte(out, c);
  }
  return out;
}

bool stderrIsTerminal() { return stderrKind() != StderrKind::NoTerminal; }

Progress::Progress(std::vector<std::string> ports, bool wanted, const std::string& waiting)
    : ports_(std::move(ports)), states_(ports_.size(), waiting), kind_(wanted ? stderrKind() : StderrKind::NoTerminal) {}

std::string Progress::lineOf(std::size_t i) const {
  // Cut to the width: a line the terminal wrapped would leave its tail behind
  // at each rewrite, one line up counting only one.
  const std::string line = ports_[i] + "  " + states_[i];
  const std::size_t columns = stderrColumns();
  return columns ? platform::cutTo(line, columns) : line;
}

void Progress::redraw() {
  if (kind_ != StderrKind::EscapeTerminal) return;
  if (drawn_) std::fprintf(stderr, "\x1b[%zuA", ports_.size());
  for (std::size_t i = 0; i < ports_.size(); ++i) std::fprintf(stderr, "\r\x1b[2K%s\n", lineOf(i).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::set(std::size_t line, std::string state) {
  std::lock_guard lock(mutex_);
  if (line >= states_.size()) return;
  if (kind_ == StderrKind::PlainTerminal && states_[line] != state) {
    // Nothing to rewrite with: each new state is a line of its own.
    states_[line] = std::move(state);
    std::fprintf(stderr, "%s\n", lineOf(line).c_str());
    std::fflush(stderr);
    return;
  }
  states_[line] = std::move(state);
  redraw();
}

void Progress::trace(const std::string& port, char direction, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  // Above the progress lines, which are then drawn afresh below it.
  erase();
  std::fprintf(stderr, "%6lld %s %c %s\n", static_cast<long long>(ms), platform::escapedForTerminal(port).c_str(),
               direction, escaped(bytes).c_str());
  redraw();
}

void Progress::note(const std::string& line) {
  std::lock_guard lock(mutex_);
  erase();
  std::fprintf(stderr, "%s\n", line.c_str());
  redraw();
}

void Progress::output(const std::string& text) {
  std::lock_guard lock(mutex_);
  erase();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  redraw();
}

void Progress::erase() {
  if (!drawn_) return;
  // Up to the first progress line, each cleared, and back up: what comes next
  // takes their place, and they are drawn again below it.
  std::fprintf(stderr, "\x1b[%zuA", ports_.size());
  for (std::size_t i = 0; i < ports_.size(); ++i) std::fprintf(stderr, "\r\x1b[2K\n");
  std::fprintf(stderr, "\x1b[%zuA", ports_.size());
  std::fflush(stderr);
  drawn_ = false;
}

void Progress::finish() {
  std::lock_guard lock(mutex_);
  std::fflush(stderr);
}

}  // namespace cli
