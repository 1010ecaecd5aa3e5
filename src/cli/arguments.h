// mmsctl's command line: which command, on which ports, with which options.
#pragma once

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace cli {

enum class Command { Ports, Show, Set, Save, Apply };

struct Arguments {
  Command command = Command::Ports;
  std::string lang;  // "en", "zh", or "" for the environment's
  bool trace = false;
  bool quiet = false;
  bool json = false;
  bool dryRun = false;
  std::string port;                      // show, set, save
  std::vector<std::string> ports;        // apply
  std::string file;                      // save, apply
  std::vector<std::string> assignments;  // set: KEY=VALUE
};

// argv[0] is the program. Help, the version and what is wrong with the usage go
// to out and err; then the exit status is returned instead: 0 after --help or
// --version, 2 for bad usage (nothing is sent).
std::variant<Arguments, int> parseArguments(int argc, const char* const* argv, std::ostream& out,
                                            std::ostream& err);

}  // namespace cli
