#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#ifndef MMS_VERSION
#define MMS_VERSION "0"
#endif

namespace cli {

std::variant<Arguments, int> parseArguments(int argc, const char* const* argv, std::ostream& out,
                                            std::ostream& err) {
  CLI::App app{"Sets up a multi-master serial instrument: read, change, save and apply its parameter set."};
  app.set_version_flag("--version", "mmsctl " MMS_VERSION);
  app.require_subcommand(1);
  // --lang, --trace and --quiet also after the command, as every command takes them.
  app.fallthrough();

  Arguments a;
  app.add_option("--lang", a.lang, "language of messages: en or zh")->check(CLI::IsMember({"en", "zh"}));
  app.add_flag("--trace", a.trace, "every byte sent and received, with time stamps, on standard error");
  app.add_flag("--quiet", a.quiet, "no messages or progress on standard error");

  auto* portsCmd = app.add_subcommand("ports", "list the serial ports");
  portsCmd->add_flag("--json", a.json, "as JSON");

  auto* show = app.add_subcommand("show", "read and print the instrument's version and parameters");
  show->add_option("--port", a.port, "serial port")->required();
  show->add_flag("--json", a.json, "as a profile (JSON)");

  auto* set =
      app.add_subcommand("set", "change parameters: KEY=VALUE (COM1.baud ... COM5.parity, timeout, poll)");
  set->add_option("--port", a.port, "serial port")->required();
  set->add_option("assignments", a.assignments, "KEY=VALUE")->required();
  set->add_flag("--json", a.json, "as JSON");

  auto* save = app.add_subcommand("save", "read the parameters into a profile file");
  save->add_option("--port", a.port, "serial port")->required();
  save->add_option("file", a.file, "profile file, - for standard output")->required();

  auto* apply = app.add_subcommand("apply", "write a profile to one or several instruments");
  apply->add_option("--port", a.ports, "serial port (repeat for several instruments)")
      ->required()
      ->allow_extra_args(false);
  apply->add_option("file", a.file, "profile file")->required();
  apply->add_flag("--dry-run", a.dryRun, "only show what would change");
  apply->add_flag("--json", a.json, "as JSON");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    app.exit(e, out, err);
    return 2;  // bad usage: nothing was sent
  }
  if (*portsCmd) a.command = Command::Ports;
  else if (*show) a.command = Command::Show;
  else if (*set) a.command = Command::Set;
  else if (*save) a.command = Command::Save;
  else if (*apply) a.command = Command::Apply;
  else return 2;
  return a;
}

}  // namespace cli
