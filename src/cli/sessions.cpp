#include "cli/sessions.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/history.h"
#include "cli/interrupts.h"
#include "cli/port_lock.h"
#include "platform/cp936.h"
#include "platform/terminal_text.h"
#include "network/endpoint.h"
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

void PortRun::fail(int status, std::string reason) {
  exit = std::max(exit, status);
  reasons.push_back(std::move(reason));
}

std::string serverFailure(const network::NetworkLink& link, Lang lang) {
  std::string said = link.serverText();
  while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back()))) said.pop_back();
  Msg msg = Msg::portOpenFailed;
  switch (link.failure()) {
    case network::Failure::NotResolved: msg = Msg::netUnresolved; break;
    case network::Failure::LookupTimedOut: msg = Msg::netLookupSlow; break;
    case network::Failure::Refused: msg = Msg::netRefused; break;
    case network::Failure::Unreachable: msg = Msg::netUnreachable; break;
    case network::Failure::TurnedAway: msg = said.empty() ? Msg::netTurnedAwaySilent : Msg::netTurnedAway; break;
    case network::Failure::NotConfirmed: msg = Msg::netNotConfirmed; break;
    case network::Failure::Lost: msg = link.failureText().empty() ? Msg::netLostClosed : Msg::netLost; break;
    case network::Failure::None:
    case network::Failure::Other: break;
  }
  return fillText(text(msg, lang), {{"host", network::hostAndPort(link.endpoint())},
                                    {"why", link.failureText()},
                                    {"text", platform::escapedForTerminal(said)}});
}

void announceWorkingMode(const Options& o, Progress& progress) {
  static std::once_flag once;
  if (o.quiet || !stderrIsTerminal()) return;
  std::call_once(once, [&] { progress.note(std::string(text(Msg::sendingWorking, o.lang))); });
}

PortRun finishSession(const Options& o, const SessionPlace& place, PortLink& link, protocol::Session& session,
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
  const network::NetworkLink* server = link.network();
  const std::string serverWhy = server ? serverFailure(*server, o.lang) : std::string();
  const ConfigureResult& r = run.result;
  // Whatever ended the session, the instrument does not stay in its setup state.
  std::optional<Outcome> working;
  if (session.workingOwed()) {
    link.ignoreInterrupt();
    link.beforeWorking();
    if (interrupted()) announceWorkingMode(o, progress);
    try {
      working = session.working().outcome;
    } catch (const std::exception&) {
      working = Outcome::LinkFailed;
    }
  }
  const std::string workingWhy =
      server ? serverFailure(*server, o.lang) : causeText(link.failureCause(), link.failureText(), o.lang);
  const bool connectionLost = server && server->connectionLost();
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
      case Outcome::PortFailed:
      case Outcome::LinkFailed:
        if (server) run.fail(kPort, serverWhy);
        else fail(kPort, outcome == Outcome::PortFailed ? openFailure(cause) : Msg::portLost);
        break;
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
  // Without an answer, a raw connection may lead to a line set otherwise.
  if (server && server->endpoint().scheme == network::Scheme::Socket && run.exit == kInstrument &&
      (outcome == Outcome::NoAnswer || outcome == Outcome::NotInSetup || outcome == Outcome::NoParameters ||
       outcome == Outcome::TooFewFields))
    fail(kInstrument, Msg::netSocketLine);
  if (interruptedHere) run.exit = kInterrupted;
  run.resultExit = run.exit;
  // Said only when it did not happen: an unanswered working-mode command may
  // leave the instrument serving no master.
  // A connection lost and made again for working mode: the session still failed.
  if (connectionLost && working && *working == Outcome::Done) {
    if (outcome != Outcome::PortFailed && outcome != Outcome::LinkFailed) run.fail(kPort, serverWhy);
    fail(kPort, Msg::netWorkingRestored);
    if (interruptedHere) run.exit = kInterrupted;
  }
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

namespace {

Msg endpointMessage(network::EndpointError e) {
  switch (e) {
    case network::EndpointError::NoHost: return Msg::endpointNoHost;
    case network::EndpointError::BadHost: return Msg::endpointHost;
    case network::EndpointError::NoPort: return Msg::endpointNoPort;
    case network::EndpointError::BadPort: return Msg::endpointPort;
    case network::EndpointError::Trailing: return Msg::endpointTrailing;
    default: return Msg::endpointScheme;
  }
}

// Each endpoint is looked up once per run, however often it is named: a
// resolver that does not answer then costs the connect limit once, not once
// for the usage check, once for the lock and once for the connect.
std::shared_ptr<const network::Resolution> lookedUp(const network::Endpoint& endpoint) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const network::Resolution>> known;
  const std::string name = network::endpointName(endpoint);
  {
    std::lock_guard lock(mutex);
    if (const auto at = known.find(name); at != known.end()) return at->second;
  }
  auto found = std::make_shared<const network::Resolution>(network::resolve(endpoint, network::kConnectLimit));
  std::lock_guard lock(mutex);
  return known.emplace(name, std::move(found)).first->second;
}

// What tells an endpoint's server apart: each address it resolves to, or its
// name where it resolves to none.
std::vector<std::string> endpointKeys(const network::Endpoint& endpoint) {
  const network::Resolution& r = *lookedUp(endpoint);
  std::vector<std::string> keys;
  for (const network::Address& a : r.addresses) keys.push_back("net " + a.text);
  if (keys.empty()) {
    std::string host = endpoint.host;
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    keys.push_back("net " + host + ":" + std::to_string(endpoint.port));
  }
  return keys;
}

}  // namespace

// usb:SERIAL is the port of its adapter. One that names no adapter fails in its own session.
std::optional<int> badPorts(const Options& o, const std::vector<std::string>& ports) {
  for (const std::string& port : ports) {
    if (!network::namesEndpoint(port)) continue;
    const network::ParsedEndpoint parsed = network::parseEndpoint(port);
    if (parsed.endpoint) continue;
    error(fillText(text(endpointMessage(parsed.error), o.lang),
                   {{"port", platform::escapedForTerminal(port)}, {"part", platform::escapedForTerminal(parsed.part)}}));
    return kUsage;
  }
  if (ports.size() < 2) return std::nullopt;
  // Looked up side by side: a resolver that does not answer costs the connect limit once.
  std::vector<std::thread> lookups;
  for (const std::string& port : ports)
    if (network::namesEndpoint(port)) {
      try {
        lookups.emplace_back([endpoint = *network::parseEndpoint(port).endpoint] { lookedUp(endpoint); });
      } catch (const std::system_error&) {
        // No thread to be had: looked up in turn below.
      }
    }
  for (auto& t : lookups) t.join();
  std::map<std::string, std::string> seen;
  std::vector<serial::PortInfo> adapters;
  if (std::any_of(ports.begin(), ports.end(), [](const std::string& p) { return serial::usbSerialAsked(p); }))
    adapters = serial::listPorts();
  for (const std::string& port : ports) {
    std::vector<std::string> keys;
    if (network::namesEndpoint(port)) {
      keys = endpointKeys(*network::parseEndpoint(port).endpoint);
    } else {
      const serial::ResolvedPort resolved = serial::resolvePort(port, adapters);
      keys = {portIdentity(resolved.status == serial::ResolvedPort::Status::Found ? resolved.path : port)};
    }
    for (const std::string& key : keys) {
      const auto at = seen.find(key);
      if (at != seen.end()) {
        error(fillText(text(Msg::samePort, o.lang), {{"port", at->second}, {"other", port}}));
        return kUsage;
      }
    }
    for (const std::string& key : keys) seen.emplace(key, port);
  }
  return std::nullopt;
}

Target targetOf(const std::string& port, Lang lang) {
  Target t;
  if (network::namesEndpoint(port)) {
    t.target.device = port;
    t.target.endpoint = network::parseEndpoint(port).endpoint;
    if (t.target.endpoint) {
      t.target.resolution = lookedUp(*t.target.endpoint);
      t.lockKey = network::endpointKey(*t.target.endpoint, *t.target.resolution);
    }
    return t;
  }
  const serial::ResolvedPort resolved = serial::resolvePort(port);
  if (resolved.status == serial::ResolvedPort::Status::Found) {
    t.target.device = resolved.path;
    t.lockKey = resolved.path;
    return t;
  }
  std::string list;
  for (const std::string& p : resolved.ports) list += (list.empty() ? "" : ", ") + p;
  t.severalAdapters = resolved.status == serial::ResolvedPort::Status::SeveralAdapters;
  t.failure = fillText(text(resolved.status == serial::ResolvedPort::Status::NoAdapter ? Msg::noUsbAdapter
                                                                                      : Msg::severalUsbAdapters,
                            lang),
                       {{"port", port}, {"serial", resolved.serial}, {"ports", list}});
  return t;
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
