// One session with an instrument on one port, as the commands that read and
// configure run it: the working-mode command sent first whenever it is owed,
// the failures in the user's words, and the result as text and JSON give it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "protocol/configure.h"
#include "protocol/history_record.h"
#include "cli/port_link.h"

namespace cli {

constexpr int kDone = 0, kInstrument = 1, kUsage = 2, kPort = 3, kMismatch = 4, kDiffers = 5, kNotSaved = 6,
              kInterrupted = 130;

// The profile a session's set came from, as the history of writes names it.
using ProfileSource = std::optional<protocol::HistoryRecord::Source>;

// Where a session runs: the port as the user named it, the device opened.
struct SessionPlace {
  std::string port;
  std::string device;
  ProfileSource profile;
  bool station = false;  // a station holds the port until it ends
};

// Errors are said whatever --quiet asks; notes only without it.
void error(const std::string& line);
void note(const Options& o, const std::string& line);

std::string stepName(protocol::Step step, Lang lang);

// A change as set, apply, station and history print it: "KEY: OLD -> NEW", "-" for no value.
std::string changeText(std::string_view key, std::string_view from, std::string_view to);
std::string changeText(const protocol::FieldChange& change);
// Why a port could not be opened, with what to do about it.
Msg openFailure(platform::Cause cause);
// The command that reads the instrument on the port, as advice; a station
// holds its ports, so there it is for after the station.
std::string showAdvice(std::string_view port, bool station, Lang lang);

struct PortRun {
  std::string port;
  int exit = kDone;
  int resultExit = kDone;  // what the session's own steps came to, working mode aside
  std::vector<std::string> reasons;  // why it failed, without the port, each a line of its own
  protocol::ConfigureResult result;
  bool station = false;

  // Each message takes what it names of these; a later one goes on a line of its own.
  void fail(int status, Msg msg, Lang lang, std::string_view why = {}, std::string_view holder = {});
  // A reason already in words.
  void fail(int status, std::string reason);
};

class ProgressObserver : public protocol::SessionObserver {
 public:
  ProgressObserver(Progress& progress, std::size_t line, Lang lang) : progress_(progress), line_(line), lang_(lang) {}
  void stepBegins(protocol::Step step) override { progress_.set(line_, stepName(step, lang_)); }

 private:
  Progress& progress_;
  std::size_t line_;
  Lang lang_;
};

// The steps of a session on an open link (configure, or what follows a
// station's probe); then the working-mode command whenever it is owed,
// whatever ended the steps, and the port closed; a write sent is recorded in
// the history. The progress line ends done or failed.
PortRun finishSession(const Options& o, const SessionPlace& place, PortLink& link, protocol::Session& session,
                      const std::function<protocol::ConfigureResult()>& steps, Progress& progress, std::size_t line);

// On a terminal, once: an interrupted program that still talks to the
// instruments says why it does not end at once.
void announceWorkingMode(const Options& o, Progress& progress);

// A device server named wrongly, or the same port twice (two sessions on one
// line): said, and the usage status returned.
std::optional<int> badPorts(const Options& o, const std::vector<std::string>& ports);

// What a session opens for the port as the user named it: an endpoint, or
// the local device (usb:SERIAL looked up once); a reason when there is none.
struct Target {
  PortTarget target;
  std::string lockKey;  // what the lock of one session per port is taken on
  std::string failure;  // no target: why, in words
  bool severalAdapters = false;  // usb:SERIAL names more than one
};
Target targetOf(const std::string& port, Lang lang);

// Why a device server's link failed, in words.
std::string serverFailure(const network::NetworkLink& link, Lang lang);

// The version as the window shows it: the line's code page 936 decoded, without its line end.
std::string versionText(const protocol::ConfigureResult& r);

// What set, apply and station give for a port: "written", "failed" …
const char* statusOf(const PortRun& r, bool dryRun);

// Changes as JSON: [{"key", "from", "to"}], values numbers where a profile has numbers.
nlohmann::ordered_json changesJson(const std::vector<protocol::FieldChange>& changes);

// One port's result object of set --json, apply --json and station --json.
nlohmann::ordered_json resultJson(const PortRun& r, bool dryRun);

}  // namespace cli
