// mmsctl: reads, changes, saves and applies an instrument's parameter set from
// the command line, on one instrument or on many at once.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/command_line.h"
#endif

#ifndef MMS_VERSION
#define MMS_VERSION "0"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes as on Linux: UTF-8, lines ended by LF (a profile printed is
  // the profile saved), shown right on a console of any code page.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
#endif
  CLI::App app{"Sets up a multi-master serial instrument: read, change, save and apply its parameter set."};
  app.set_version_flag("--version", "mmsctl " MMS_VERSION);
  app.require_subcommand(1);
  // --lang, --trace and --quiet also after the command, as every command takes them.
  app.fallthrough();

  std::string lang;
  bool trace = false, quiet = false;
  app.add_option("--lang", lang, "language of messages: en or zh")->check(CLI::IsMember({"en", "zh"}));
  app.add_flag("--trace", trace, "every byte sent and received, with time stamps, on standard error");
  app.add_flag("--quiet", quiet, "no messages or progress on standard error");

  bool json = false, dryRun = false;
  std::string port, file;
  std::vector<std::string> ports, assignments;

  auto* portsCmd = app.add_subcommand("ports", "list the serial ports");
  portsCmd->add_flag("--json", json, "as JSON");

  auto* show = app.add_subcommand("show", "read and print the instrument's version and parameters");
  show->add_option("--port", port, "serial port")->required();
  show->add_flag("--json", json, "as a profile (JSON)");

  auto* set = app.add_subcommand("set", "change parameters: KEY=VALUE (COM1.baud ... COM5.parity, timeout, poll)");
  set->add_option("--port", port, "serial port")->required();
  set->add_option("assignments", assignments, "KEY=VALUE")->required();
  set->add_flag("--json", json, "as JSON");

  auto* save = app.add_subcommand("save", "read the parameters into a profile file");
  save->add_option("--port", port, "serial port")->required();
  save->add_option("file", file, "profile file, - for standard output")->required();

  auto* apply = app.add_subcommand("apply", "write a profile to one or several instruments");
  apply->add_option("--port", ports, "serial port (repeat for several instruments)")->required()->allow_extra_args(false);
  apply->add_option("file", file, "profile file")->required();
  apply->add_flag("--dry-run", dryRun, "only show what would change");
  apply->add_flag("--json", json, "as JSON");

  try {
#ifdef _WIN32
    std::vector<std::string> utf8 = platform::commandLineArguments();
    std::vector<char*> args;
    for (auto& a : utf8) args.push_back(a.data());
    if (args.empty()) {
      app.parse(argc, argv);
    } else {
      app.parse(static_cast<int>(args.size()), args.data());
    }
#else
    app.parse(argc, argv);
#endif
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;  // bad usage: nothing was sent
  }

  cli::Options options;
  options.lang = lang.empty() ? cli::languageFromEnvironment() : lang == "zh" ? cli::Lang::Chinese : cli::Lang::English;
  options.trace = trace;
  options.quiet = quiet;
  options.json = json;
  try {
    if (*portsCmd) return cli::portsCommand(options);
    if (*show) return cli::showCommand(options, port);
    if (*set) return cli::setCommand(options, port, assignments);
    if (*save) return cli::saveCommand(options, port, file);
    if (*apply) return cli::applyCommand(options, ports, file, dryRun);
  } catch (const std::exception& e) {
    std::cerr << "mmsctl: " << e.what() << "\n";
    return 1;
  }
  return 2;
}
