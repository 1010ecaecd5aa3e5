// mmsctl's commands. Each returns the exit status: 0 done, 1 the instrument
// failed, 2 bad usage or input (nothing sent), 3 the port failed, 4 the
// read-back differs, 5 diff found differences, 6 a save not written, 130 interrupted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/messages.h"

namespace cli {

struct Options {
  Lang lang = Lang::English;
  bool trace = false;
  bool quiet = false;
  bool json = false;
  // Where this run records its writes and reads the history: --record FILE,
  // none after --no-record, else the history file of both programs.
  std::optional<std::filesystem::path> history;
  bool noHistoryFolder = false;  // a history is wanted, but there is no folder for it
};

int portsCommand(const Options& options);
int showCommand(const Options& options, const std::string& port);
int setCommand(const Options& options, const std::string& port, const std::vector<std::string>& assignments);
int saveCommand(const Options& options, const std::string& port, const std::string& file);
int applyCommand(const Options& options, const std::vector<std::string>& ports, const std::string& file, bool dryRun);
// ports first, then files: two sources in all.
int diffCommand(const Options& options, const std::vector<std::string>& ports, const std::vector<std::string>& files);
// A production line (station.cpp): count 0 takes units until interrupted.
int stationCommand(const Options& options, const std::vector<std::string>& ports, const std::string& file, int count);

}  // namespace cli
