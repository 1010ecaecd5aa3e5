#include "cli/sessions.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>

#include "cli/history.h"
#include "cli/interrupts.h"
#include "cli/port_lock.h"
#include "platform/cp936.h"
#include "serial/port_discovery.h"
#include "serial/port_resolution.h"

namespace cli {

using protocol::ConfigureResult;
using protocol::Outcome;
using Json = nlohmann::ordered_json;

void error(const std::string& line) { std::cerr << line << "\n"; }

void note(const Options& o, const std::string& line) {
  if (!o.quiet) std::cerr << line << "\n";
}

std::string stepName(protocol::Step step, Lang lang) {
  switch (step) {
    case protocol::Step::Setup: return std::string(text(Msg::stepSetup, lang));
    case protocol::Step::Version: return std::string(text(Msg::stepVersion, lang));
    case protocol::Step::Query: return std::string(text(Msg::stepQuery, lang));
    case protocol::Step::Write: return std::string(text(Msg::stepWrite, lang));
    case protocol::Step::Working: return std::string(text(Msg::stepWorking, lang));
  }
  return "?";
}

std::string changeText(std::string_view key, std::string_view from, std::string_view to) {
  const auto orDash = [](std::string_view v) { return v.empty() ? std::string("-") : std::string(v); };
  return std::string(key) + ": " + orDash(from) + " -> " + orDash(to);
}

std::string changeText(const protocol::FieldChange& change) {
  return changeText(protocol::fieldKey(change.field), change.from, change.to);
}

Msg openFailure(platform::Cause cause) {
  switch (cause) {
    case platform::Cause::NotFound: return Msg::portMissing;
    case platform::Cause::NoPermission: return Msg::portNoPermission;
    case platform::Cause::InUse: return Msg::portBusy;
    default: return Msg::portOpenFailed;
  }
}

std::string showAdvice(std::string_view port, bool station, Lang lang) {
  return fillText(text(station ? Msg::showAfterStation : Msg::showCommand, lang), {{"port", port}});
}

void PortRun::fail(int status, Msg msg, Lang lang, std::string_view why, std::string_view holder) {
  exit = std::max(exit, status);
  reasons.push_back(fillText(text(msg, lang), {{"port", port},
                                               {"show", showAdvice(port, station, lang)},
                                               {"why", why},
                                               {"holder", holder},
                                               {"step", stepName(result.failedStep, lang)},
                                               {"field", protocol::fieldKey(result.refused.field)}}));
}

void announceWorkingMode(const Options& o, Progress& progress) {
  static std::once_flag once;
  if (o.quiet || !stderrIsTerminal()) return;
  std::call_once(once, [&] { progress.note(std::string(text(Msg::sendingWorking, o.lang))); });
}

PortRun finishSession(const Options& o, const SessionPlace& place, serial::SerialLink& link, protocol::Session& session,
                      const std::function<ConfigureResult()>& steps, Progress& progress, std::size_t line) {
  PortRun run;
  run.port = place.port;
  run.station = place.station;
  std::string internal;
  try {
    run.result = steps();
  } catch (const std::exception& e) {
    internal = e.what();
  }
  // Why the port failed, taken when it did: sending working mode reopens the port.
  std::string why = causeText(link.failureCause(), link.failureText(), o.lang);
  const platform::Cause cause = link.failureCause();
  const ConfigureResult& r = run.result;
  // Whatever ended the session, the instrument does not stay in its setup state.
  std::optional<Outcome> working;
  if (session.workingOwed()) {
    link.ignoreInterrupt();
    if (interrupted()) announceWorkingMode(o, progress);
    try {
      working = session.working().outcome;
    } catch (const std::exception&) {
      working = Outcome::LinkFailed;
    }
  }
  const std::string workingWhy = causeText(link.failureCause(), link.failureText(), o.lang);
  link.close();
  // A session whose every step is done, working mode answered, is done, however
  // late an interrupt came; one that came while an unanswered working-mode
  // command was on its way ended the session as much as one in an earlier wait.
  const bool finished = internal.empty() && r.outcome == Outcome::Done && (!working || *working == Outcome::Done);
  const bool interruptedHere = interrupted() && !finished;
  const Outcome outcome = r.outcome == Outcome::Done && interruptedHere ? Outcome::Stopped : r.outcome;
  const auto fail = [&](int status, Msg msg) { run.fail(status, msg, o.lang, why); };
  const Msg interruptedWords = !working                    ? Msg::interruptedUnsent
                               : *working == Outcome::Done ? Msg::interrupted
                                                           : Msg::interruptedOnly;
  if (!internal.empty()) {
    why = internal;
    fail(kInstrument, Msg::internalError);
  } else {
    switch (outcome) {
      case Outcome::Done:
        if (r.written && !r.verified) fail(kMismatch, Msg::mismatch);
        break;
      case Outcome::PortFailed: fail(kPort, openFailure(cause)); break;
      case Outcome::LinkFailed: fail(kPort, Msg::portLost); break;
      case Outcome::NoAnswer:
        fail(kInstrument, r.failedStep == protocol::Step::Write ? Msg::writeUnacknowledged : Msg::noAnswer);
        break;
      case Outcome::NotInSetup: fail(kInstrument, Msg::notInSetup); break;
      case Outcome::NoParameters: fail(kInstrument, Msg::noParameters); break;
      case Outcome::TooFewFields: fail(kInstrument, Msg::tooFewFields); break;
      case Outcome::Refused: fail(kInstrument, Msg::invalidField); break;
      case Outcome::Stopped:
        // Acknowledged: the instrument holds the new set, whatever cut the read-back short.
        if (r.written && !r.verified && r.outcome == Outcome::Stopped) fail(kInterrupted, Msg::writtenNotReadBack);
        fail(kInterrupted, interruptedWords);
        break;
    }
    // A step that ended on its own while an interrupt waited (a write's answer is awaited whole).
    if (interruptedHere && outcome != Outcome::Stopped) fail(kInterrupted, interruptedWords);
  }
  if (interruptedHere) run.exit = kInterrupted;
  run.resultExit = run.exit;
  // Said only when it did not happen: an unanswered working-mode command may
  // leave the instrument serving no master.
  if (working && *working != Outcome::Done) {
    if (*working == Outcome::PortFailed || *working == Outcome::LinkFailed) {
      why = workingWhy;
      fail(kPort, Msg::workingNotSent);
    } else {
      fail(kInstrument, Msg::workingUnanswered);
    }
  }
  if (run.result.writeSent) {
    std::string reason;
    for (const std::string& said : run.reasons) reason += (reason.empty() ? "" : "\n") + said;
    recordWrite(o, {place.port, place.device, &run.result, place.profile, reason});
  }
  progress.set(line, std::string(text(run.exit == kDone ? Msg::stateDone : Msg::stateFailed, o.lang)));
  return run;
}

// usb:SERIAL is the port of its adapter. One that names no adapter fails in its own session.
std::optional<int> samePortTwice(const Options& o, const std::vector<std::string>& ports) {
  std::map<std::string, std::string> seen;
  std::vector<serial::PortInfo> adapters;
  if (std::any_of(ports.begin(), ports.end(), [](const std::string& p) { return serial::usbSerialAsked(p); }))
    adapters = serial::listPorts();
  for (const std::string& port : ports) {
    const serial::ResolvedPort resolved = serial::resolvePort(port, adapters);
    const std::string& device = resolved.status == serial::ResolvedPort::Status::Found ? resolved.path : port;
    const auto [at, fresh] = seen.emplace(portIdentity(device), port);
    if (fresh) continue;
    error(fillText(text(Msg::samePort, o.lang), {{"port", at->second}, {"other", port}}));
    return kUsage;
  }
  return std::nullopt;
}

std::string versionText(const ConfigureResult& r) {
  std::string version = platform::utf8FromCp936(r.version);
  while (!version.empty() && (version.back() == '\r' || version.back() == '\n')) version.pop_back();
  return version;
}

const char* statusOf(const PortRun& r, bool dryRun) {
  if (r.exit == kInterrupted) return "interrupted";
  if (r.resultExit == kMismatch) return "differs";
  if (r.resultExit != kDone) return "failed";
  if (r.result.changes.empty()) return "unchanged";
  return dryRun ? "would-change" : "written";
}

namespace {

// A field's value as a profile holds it: a number for baud rates and times,
// a string for parities, null for none.
Json valueJson(int field, const std::string& value) {
  if (value.empty()) return nullptr;
  if (field < protocol::kListFieldCount && !protocol::isBaudField(field)) return value;
  if (value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) return value;
  return std::stoi(value);
}

}  // namespace

Json changesJson(const std::vector<protocol::FieldChange>& changes) {
  Json out = Json::array();
  for (const auto& c : changes)
    out.push_back({{"key", protocol::fieldKey(c.field)}, {"from", valueJson(c.field, c.from)}, {"to", valueJson(c.field, c.to)}});
  return out;
}

Json resultJson(const PortRun& r, bool dryRun) {
  std::string reason;
  for (const std::string& line : r.reasons) reason += (reason.empty() ? "" : "\n") + line;
  return {{"port", r.port},
          {"status", statusOf(r, dryRun)},
          {"exit", r.exit},
          {"reason", reason.empty() ? Json(nullptr) : Json(reason)},
          {"firmware", r.result.version.empty() ? Json(nullptr) : Json(versionText(r.result))},
          {"changes", changesJson(r.result.changes)}};
}

}  // namespace cli
