// mmsctl: reads, changes, saves and applies an instrument's parameter set from
// the command line, on one instrument or on many at once.
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "cli/messages.h"
#include "cli/sessions.h"
#include "cli/standard_output.h"
#include "platform/history_file.h"
#include "platform/profile_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/command_line.h"
#endif

namespace {

int runCommand(int argc, char** argv, cli::Lang& lang, int& lostStatus);

}  // namespace

int main(int argc, char** argv) {
  cli::guardStandardStreams();
  cli::Lang lang = cli::languageFromEnvironment();
  int lostStatus = 1;
  const int status = runCommand(argc, argv, lang, lostStatus);
  return cli::checkedStatus(status, lostStatus, lang);
}

namespace {

int runCommand(int argc, char** argv, cli::Lang& lang, int& lostStatus) {
#ifdef _WIN32
  // The same bytes as on Linux: UTF-8, lines ended by LF (a profile printed is
  // the profile saved), shown right on a console of any code page.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
#endif
  std::variant<cli::Arguments, int> parsed;
#ifdef _WIN32
  std::vector<std::string> utf8 = platform::commandLineArguments();
  std::vector<const char*> args;
  for (const auto& a : utf8) args.push_back(a.c_str());
  parsed = args.empty() ? cli::parseArguments(argc, argv, std::cout, std::cerr)
                        : cli::parseArguments(static_cast<int>(args.size()), args.data(), std::cout, std::cerr);
#else
  parsed = cli::parseArguments(argc, argv, std::cout, std::cerr);
#endif
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const cli::Arguments& a = std::get<cli::Arguments>(parsed);

  cli::Options options;
  options.lang = a.lang.empty() ? cli::languageFromEnvironment() : a.lang == "zh" ? cli::Lang::Chinese : cli::Lang::English;
  lang = options.lang;
  cli::noteOutputEncoding(options.lang, options.quiet);
  // A profile meant for standard output and not written there was not saved.
  if (a.command == cli::Command::Save && a.file == "-") lostStatus = cli::kNotSaved;
  options.trace = a.trace;
  options.quiet = a.quiet;
  options.json = a.json;
  if (!a.record.empty()) options.history = platform::pathFromUtf8(a.record);
  else if (!a.noRecord) {
    const platform::HistoryPlace place = platform::historyPlace();
    if (place.kind == platform::HistoryPlace::Kind::File) options.history = place.file;
    options.noHistoryFolder = place.kind == platform::HistoryPlace::Kind::NoFolder;
  }
  try {
    switch (a.command) {
      case cli::Command::Ports: return cli::portsCommand(options);
      case cli::Command::Show: return cli::showCommand(options, a.port);
      case cli::Command::Set: return cli::setCommand(options, a.port, a.assignments);
      case cli::Command::Save: return cli::saveCommand(options, a.port, a.file);
      case cli::Command::Apply: return cli::applyCommand(options, a.ports, a.file, a.dryRun);
      case cli::Command::Diff: return cli::diffCommand(options, a.ports, a.files);
      case cli::Command::History: return cli::historyCommand(options, a.port, a.last);
      case cli::Command::Station: return cli::stationCommand(options, a.ports, a.file, a.count);
    }
  } catch (const std::exception& e) {
    std::cerr << "mmsctl: " << e.what() << "\n";
    return 1;
  }
  return 2;
}

}  // namespace
