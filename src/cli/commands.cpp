#include "cli/commands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <mutex>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/assignments.h"
#include "cli/history.h"
#include "cli/interrupts.h"
#include "cli/port_lock.h"
#include "cli/profile_argument.h"
#include "cli/progress.h"
#include "cli/sessions.h"
#include "platform/sha256.h"
#include "platform/terminal_text.h"
#include "protocol/configure.h"
#include "protocol/profile.h"
#include "platform/profile_file.h"
#include "serial/port_discovery.h"
#include "serial/port_resolution.h"
#include "cli/port_link.h"

namespace cli {

namespace {

using protocol::ConfigureResult;
using protocol::DeviceConfig;
using protocol::Outcome;
using Json = nlohmann::ordered_json;
using protocol::TraceSink;

using Wanted = std::function<DeviceConfig(const DeviceConfig&)>;

PortRun runPort(const Options& o, const std::string& port, Progress& progress, std::size_t line,
                const Wanted& wanted, bool dryRun, const ProfileSource& profile) {
  PortRun run;
  run.port = port;
  const std::string failed(text(Msg::stateFailed, o.lang));
  // usb:SERIAL is looked up once, at the start: the session then keeps to that port.
  const Target target = targetOf(port, o.lang);
  if (!target.failure.empty()) {
    run.exit = run.resultExit = kPort;
    run.reasons = {target.failure};
    progress.set(line, failed);
    return run;
  }
  const std::string& device = target.target.device;
  // Held from before the first open to after the last close: no second mmsctl
  // gets between two of our commands.
  const PortLock lock = target.target.endpoint ? PortLock(PortLock::Named{}, target.lockKey) : PortLock(device);
  if (lock.inUse()) {
    const std::string holder =
        lock.holder().empty() ? std::string() : fillText(text(Msg::heldBy, o.lang), {{"process", lock.holder()}});
    run.fail(kPort, Msg::portInUse, o.lang, {}, holder);
    run.resultExit = run.exit;
    progress.set(line, failed);
    return run;
  }
  TraceSink trace;
  if (o.trace) trace = [&progress, device](char direction, std::string_view bytes) { progress.trace(device, direction, bytes); };
  const std::unique_ptr<PortLink> link = makeLink(target.target, trace, linkInterrupt());
  // The port is opened once before the first command's own reopen, as the window's connect does.
  if (!link->reopen()) {
    if (interrupted()) {
      run.fail(kInterrupted, Msg::interruptedUnsent, o.lang);
    } else if (link->network()) {
      run.fail(kPort, serverFailure(*link->network(), o.lang));
    } else {
      run.fail(kPort, openFailure(link->failureCause()), o.lang, link->failureText());
    }
    run.resultExit = run.exit;
    progress.set(line, failed);
    return run;
  }
  ProgressObserver observer(progress, line, o.lang);
  protocol::Session session(*link, &observer);
  return finishSession(o, {port, device, profile}, *link, session,
                       [&] { return protocol::configure(session, wanted, dryRun); }, progress, line);
}

std::vector<PortRun> runPorts(const Options& o, const std::vector<std::string>& ports, const Wanted& wanted,
                              bool dryRun, const ProfileSource& profile = std::nullopt) {
  watchInterrupts();
  Progress progress(ports, !o.quiet, std::string(text(Msg::stateWaiting, o.lang)));
  std::vector<PortRun> runs(ports.size());
  // A port's thread never ends the program: whatever it meets ends that port's session.
  const auto runOne = [&](std::size_t i) {
    try {
      runs[i] = runPort(o, ports[i], progress, i, wanted, dryRun, profile);
    } catch (const std::exception& e) {
      runs[i].port = ports[i];
      runs[i].exit = runs[i].resultExit = kInstrument;
      runs[i].reasons = {fillText(text(Msg::internalError, o.lang), {{"why", e.what()}})};
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    try {
      threads.emplace_back(runOne, i);
    } catch (const std::system_error&) {
      runOne(i);  // no thread to be had: this port then runs on its own
    }
  }
  for (auto& t : threads) t.join();
  sessionsEnded();
  progress.finish();
  for (const PortRun& run : runs)
    for (const std::string& reason : run.reasons) error(portLine(run.port, reason, o.lang));
  return runs;
}

int worst(const std::vector<PortRun>& runs) {
  int status = kDone;
  for (const PortRun& r : runs) status = std::max(status, r.exit);
  return status;
}

std::string orDash(const std::string& value) { return value.empty() ? "-" : value; }

void printResultsJson(const std::vector<PortRun>& runs, bool dryRun) {
  Json out = Json::array();
  for (const PortRun& r : runs) out.push_back(resultJson(r, dryRun));
  std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

void printChanges(const std::vector<protocol::FieldChange>& changes, const char* indent) {
  for (const auto& c : changes)
    std::cout << indent << changeText(c) << "\n";
}

// Columns aligned by display width: a Chinese heading takes two columns a character.
void printTable(const Options& o, const ConfigureResult& r) {
  const auto word = [&](Msg m) { return std::string(text(m, o.lang)); };
  std::cout << word(Msg::version) << ": " << platform::escapedForTerminal(versionText(r)) << "\n";
  std::vector<std::array<std::string, 4>> rows{{word(Msg::portColumn), word(Msg::roleColumn), word(Msg::baud), word(Msg::parity)}};
  for (int port = 1; port <= 5; ++port) {
    const std::string role = port == 1 ? word(Msg::slave)
                                       : word(Msg::master) + (o.lang == Lang::English ? " " : "") + std::to_string(port - 1);
    rows.push_back({"COM" + std::to_string(port), role, orDash(protocol::fieldValue(r.before, 2 * (port - 1))),
                    orDash(protocol::fieldValue(r.before, 2 * (port - 1) + 1))});
  }
  std::array<std::size_t, 4> widths{5, 9, 7, 0};  // the narrowest, as the English words and values need
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], platform::displayWidth(row[c]));
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c + 1 < row.size(); ++c) line += platform::paddedTo(row[c], widths[c] + 2);
    std::cout << line << row.back() << "\n";
  }
  std::cout << word(Msg::timeout) << ": " << orDash(protocol::fieldValue(r.before, protocol::kTimeoutField)) << " ms\n";
  std::cout << word(Msg::poll) << ": " << orDash(protocol::fieldValue(r.before, protocol::kPollField)) << " ms\n";
}

const auto kAsItIs = [](const DeviceConfig& c) { return c; };

// Text from the system or a device, with no control character reaching the
// terminal; backslashes stay single, as Windows names its devices with them.
std::string portText(std::string_view text) {
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find('\\', from);
    out += platform::escapedForTerminal(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return out;
    out += '\\';
    from = at + 1;
  }
}

}  // namespace

int portsCommand(const Options& o) {
  const auto ports = serial::listPorts();
  // What a device says of itself is outside input: unknown is null, and bytes
  // that are no UTF-8 neither end the listing nor reach a terminal raw.
  const auto orNull = [](const std::string& value) { return value.empty() ? Json(nullptr) : Json(value); };
  if (o.json) {
    Json out = Json::array();
    for (const auto& p : ports) {
      Json usb = nullptr;
      if (p.usb)
        usb = {{"vid", p.usb->vid},
               {"pid", p.usb->pid},
               {"serial", orNull(p.usb->serial)},
               {"manufacturer", orNull(p.usb->manufacturer)},
               {"product", orNull(p.usb->product)}};
      out.push_back({{"port", p.port}, {"description", orNull(p.description)}, {"usb", usb}});
    }
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return kDone;
  }
  if (ports.empty()) note(o, std::string(text(Msg::noPorts, o.lang)));
  std::vector<std::string> names;
  std::size_t width = 0;
  for (const auto& p : ports) width = std::max(width, platform::displayWidth(names.emplace_back(portText(p.port))));
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].description.empty()) std::cout << names[i] << "\n";
    else std::cout << platform::paddedTo(names[i], width + 2) << portText(ports[i].description) << "\n";
  }
  return kDone;
}

int showCommand(const Options& o, const std::string& port) {
  if (const auto refused = badPorts(o, {port})) return *refused;
  const auto runs = runPorts(o, {port}, kAsItIs, false);
  if (runs[0].resultExit != kDone) return runs[0].exit;
  if (o.json) {
    std::cout << protocol::writeProfile(runs[0].result.before, versionText(runs[0].result));
  } else {
    printTable(o, runs[0].result);
  }
  return runs[0].exit;
}

int setCommand(const Options& o, const std::string& port, const std::vector<std::string>& assignments) {
  if (const auto refused = badPorts(o, {port})) return *refused;
  const auto parsed = parseAssignments(assignments, o.lang);
  if (const auto* message = std::get_if<std::string>(&parsed)) {
    error(*message);
    return kUsage;
  }
  const Assignments& edits = std::get<Assignments>(parsed);
  const auto wanted = [&](const DeviceConfig& current) { return applyAssignments(edits, current); };
  const auto runs = runPorts(o, {port}, wanted, false);
  const PortRun& run = runs[0];
  if (o.json) {
    printResultsJson(runs, false);
  } else if (run.resultExit == kDone || run.resultExit == kMismatch) {
    if (run.result.changes.empty()) std::cout << fillText(text(Msg::unchanged, o.lang), {{"port", port}}) << "\n";
    printChanges(run.result.changes, "");
  }
  return run.exit;
}

int saveCommand(const Options& o, const std::string& port, const std::string& file) {
  if (const auto refused = badPorts(o, {port})) return *refused;
  // A session spent on the instrument is not wasted on a target that cannot be written.
  if (file != "-") {
    if (const auto failure = platform::checkProfileTarget(platform::pathFromUtf8(file))) {
      using Kind = platform::FileFailure::Kind;
      error(failure->kind == Kind::NotARegularFile ? fillText(text(Msg::saveNotAFile, o.lang), {{"file", file}})
            : failure->kind == Kind::ReadOnly      ? fillText(text(Msg::saveReadOnly, o.lang), {{"file", file}})
                                                   : fillText(text(Msg::saveFailed, o.lang),
                                                              {{"file", file}, {"why", causeText(failure->cause, failure->why, o.lang)}}));
      return kUsage;
    }
  }
  const auto runs = runPorts(o, {port}, kAsItIs, false);
  if (runs[0].exit != kDone) return runs[0].exit;
  const std::string profile = protocol::writeProfile(runs[0].result.before, versionText(runs[0].result));
  if (file == "-") {
    std::cout << profile;
    return kDone;
  }
  if (const auto failure = platform::writeProfileFile(platform::pathFromUtf8(file), profile)) {
    const std::string why = failure->kind == platform::FileFailure::Kind::NotARegularFile
                                ? std::string(text(Msg::folderOrDevice, o.lang))
                            : failure->kind == platform::FileFailure::Kind::ReadOnly
                                ? std::string(text(Msg::causeReadOnly, o.lang))
                                : causeText(failure->cause, failure->why, o.lang);
    error(fillText(text(Msg::savedNot, o.lang), {{"port", port}, {"file", file}, {"why", why}}));
    return kNotSaved;
  }
  note(o, fillText(text(Msg::saved, o.lang), {{"file", file}}));
  return kDone;
}

int applyCommand(const Options& o, const std::vector<std::string>& ports, const std::string& file, bool dryRun) {
  if (const auto refused = badPorts(o, ports)) return *refused;
  // The whole profile is read and checked before any port is opened.
  const auto loaded = loadProfile(o, file);
  if (!loaded) return kUsage;
  const DeviceConfig& wanted = loaded->profile.config;
  const ProfileSource source = protocol::HistoryRecord::Source{file, platform::sha256Hex(loaded->bytes)};
  const auto runs = runPorts(o, ports, [&](const DeviceConfig&) { return wanted; }, dryRun, source);
  if (o.json) {
    printResultsJson(runs, dryRun);
    return worst(runs);
  }
  for (const PortRun& r : runs) {
    if (r.resultExit != kDone && r.resultExit != kMismatch) continue;  // said on standard error
    const std::string n = std::to_string(r.result.changes.size());
    if (r.result.changes.empty()) {
      std::cout << fillText(text(Msg::unchanged, o.lang), {{"port", r.port}}) << "\n";
    } else if (dryRun) {
      std::cout << fillText(text(Msg::wouldChange, o.lang), {{"port", r.port}, {"n", n}}) << "\n";
    } else if (r.resultExit == kDone) {
      std::cout << fillText(text(Msg::written, o.lang), {{"port", r.port}, {"n", n}}) << "\n";
    }
    if (dryRun || r.resultExit == kMismatch) printChanges(r.result.changes, "  ");
  }
  return worst(runs);
}

int diffCommand(const Options& o, const std::vector<std::string>& ports, const std::vector<std::string>& files) {
  if (const auto refused = badPorts(o, ports)) return *refused;
  // Files are read and checked before any port is opened.
  std::vector<DeviceConfig> fromFiles;
  for (const std::string& file : files) {
    const auto loaded = loadProfile(o, file);
    if (!loaded) return kUsage;
    fromFiles.push_back(loaded->profile.config);
  }
  std::vector<DeviceConfig> sets;
  if (!ports.empty()) {
    const auto runs = runPorts(o, ports, kAsItIs, false);
    if (worst(runs) != kDone) return worst(runs);
    for (const PortRun& r : runs) sets.push_back(r.result.before);
  }
  sets.insert(sets.end(), fromFiles.begin(), fromFiles.end());
  const auto changes = protocol::differences(sets[0], sets[1]);
  if (o.json) {
    const Json out{{"same", changes.empty()}, {"changes", changesJson(changes)}};
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  } else {
    printChanges(changes, "");
    if (changes.empty()) note(o, std::string(text(Msg::setsEqual, o.lang)));
  }
  return changes.empty() ? kDone : kDiffers;
}

}  // namespace cli
