// mmsctl station: a production line. On each port, over and over: wait for a
// unit in its setup state, apply the profile to it, report it, then wait until
// it is gone. Each port has a thread of its own; the main thread passes an
// interrupt on to them and waits for them to end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/port_lock.h"
#include "cli/profile_argument.h"
#include "cli/progress.h"
#include "cli/sessions.h"
#include "cli/standard_output.h"
#include "platform/sha256.h"
#include "platform/terminal_text.h"
#include "network/network_link.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;
using protocol::Outcome;

// A probe every 2 s or so: a silent port's probe is its whole reply wait; an
// answer or a missing port waits out the rest.
constexpr auto kProbeInterval = std::chrono::seconds(2);
// How soon a pause, or the main thread, notices what it waits for.
constexpr auto kLook = std::chrono::milliseconds(20);

struct PortState {
  std::string port;  // as the user named it
  // Ends the port's waits (the link's too): an interrupt, or a failure of the port.
  std::atomic<bool> stop{false};
  // No new unit wanted: the port ends after its probe in progress, so that a
  // unit it finds in its setup state is returned to working mode and reported.
  std::atomic<bool> noMore{false};
  // The rest under the station's mutex.
  bool arrived = false;  // has tried to take its lock
  bool inUnit = false;
  int done = 0, failed = 0;
  int exit = kDone;  // the highest status of its units and of the port itself
};

// Shows the steps of a unit, not those of the probes before it.
class UnitObserver : public protocol::SessionObserver {
 public:
  UnitObserver(Progress& progress, std::size_t line, Lang lang) : progress_(progress), line_(line), lang_(lang) {}
  void stepBegins(protocol::Step step) override {
    if (inUnit) progress_.set(line_, fillText(text(Msg::stateUnitStep, lang_), {{"step", stepName(step, lang_)}}));
  }
  bool inUnit = false;

 private:
  Progress& progress_;
  std::size_t line_;
  Lang lang_;
};

bool portGone(platform::Cause cause) { return cause == platform::Cause::NotFound || cause == platform::Cause::Gone; }

// What a text line says of a unit's result.
std::string resultWords(const PortRun& r, Lang lang) {
  const std::string status = statusOf(r, false);
  if (status == "written") return std::string(text(Msg::unitWritten, lang));
  if (status == "unchanged") return std::string(text(Msg::unitUnchanged, lang));
  if (status == "differs") return std::string(text(Msg::unitDiffers, lang));
  if (status == "interrupted") return std::string(text(Msg::interruptedOnly, lang));
  return std::string(text(Msg::stateFailed, lang));
}

class Station {
 public:
  Station(const Options& o, const std::vector<std::string>& ports, protocol::DeviceConfig wanted,
          ProfileSource profile, int count)
      : o_(o), wanted_(std::move(wanted)), profile_(std::move(profile)), count_(count),
        progress_(ports, !o.quiet, std::string(text(Msg::stateWaitingUnit, o.lang))) {
    for (const std::string& port : ports) {
      ports_.push_back(std::make_unique<PortState>());
      ports_.back()->port = port;
    }
  }

  int run() {
    watchInterrupts();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      try {
        threads.emplace_back([this, i] { portThread(i); });
      } catch (const std::system_error& e) {
        std::lock_guard lock(mutex_);
        portFailure(*ports_[i], kInstrument, fillText(text(Msg::internalError, o_.lang), {{"why", e.what()}}));
        arrive(*ports_[i], false);
      }
    }
    {
      // Signals only mark the program as interrupted: passed on here to each
      // port, whose link looks at its own flag.
      std::unique_lock lock(mutex_);
      while (ended_ < threads.size()) {
        cv_.wait_for(lock, kLook);
        if (interrupted())
          for (auto& p : ports_) p->stop = true;
      }
    }
    for (auto& t : threads) t.join();
    sessionsEnded();
    progress_.finish();
    return summary();
  }

 private:
  void portThread(std::size_t i) {
    try {
      runPort(i);
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex_);
      portFailure(*ports_[i], kInstrument, fillText(text(Msg::internalError, o_.lang), {{"why", e.what()}}));
      if (!ports_[i]->arrived) arrive(*ports_[i], false);
    }
    std::lock_guard lock(mutex_);
    ++ended_;
    cv_.notify_all();
  }

  // Under mutex_: a failure of the port itself, not of a unit; that port ends.
  void portFailure(PortState& p, int status, const std::string& message) {
    p.exit = std::max(p.exit, status);
    p.stop = true;
    error(portLine(p.port, message, o_.lang));
  }

  // Every port has tried to take its lock: true when each got it (or its
  // port is not there yet), so that a port in use ends the station at once,
  // with nothing sent on any port.
  bool arriveAndWait(PortState& p, bool ok) {
    std::unique_lock lock(mutex_);
    arrive(p, ok);
    cv_.wait(lock, [&] { return arrived_ == ports_.size(); });
    return allArrivedOk_;
  }
  void arrive(PortState& p, bool ok) {  // under mutex_
    p.arrived = true;
    ++arrived_;
    allArrivedOk_ = allArrivedOk_ && ok;
    cv_.notify_all();
  }

  // A unit found in its setup state may start unless --count units have.
  bool startUnit(PortState& p) {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && started_ >= count_) return false;
    ++started_;
    p.inUnit = true;
    if (count_ > 0 && started_ >= count_) stopIdlePorts();
    return true;
  }

  void stopIdlePorts() {  // under mutex_
    for (auto& q : ports_)
      if (!q->inUnit) q->noMore = true;
  }

  // The unit's line on standard output, its number given as it finishes.
  void unitEnded(PortState& p, std::size_t line, const PortRun& r) {
    std::lock_guard lock(mutex_);
    const int n = ++finished_;
    p.inUnit = false;
    p.exit = std::max(p.exit, r.exit);
    ++(r.exit == kDone ? p.done : p.failed);
    std::string said;
    if (o_.json) {
      Json object{{"unit", n}};
      const Json result = resultJson(r, false);
      for (const auto& [key, value] : result.items()) object[key] = value;
      said = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    } else {
      std::string changes;
      for (const auto& c : r.result.changes)
        changes += (changes.empty() ? "  " : ", ") + changeText(c);
      const std::string firmware = versionText(r.result);
      said = fillText(text(Msg::unitLine, o_.lang),
                      {{"n", std::to_string(n)},
                       {"port", p.port},
                       {"firmware", firmware.empty() ? "-" : platform::escapedForTerminal(firmware)},
                       {"result", resultWords(r, o_.lang)},
                       {"changes", changes}}) +
             "\n";
    }
    progress_.output(said);
    // A unit whose line nobody can read is a unit nobody knows of: no more are taken.
    if (standardOutputFailure(o_.lang))
      for (auto& q : ports_) q->noMore = true;
    for (const std::string& reason : r.reasons) progress_.note(portLine(p.port, reason, o_.lang));
    if (count_ > 0 && started_ >= count_) stopIdlePorts();
    const std::string result = resultWords(r, o_.lang);
    if (!o_.quiet && stderrIsTerminal() && !p.stop && !p.noMore)
      progress_.note("\a" + fillText(text(Msg::nextUnit, o_.lang),
                                     {{"n", std::to_string(n)}, {"port", p.port}, {"result", result}}));
    progress_.set(line, fillText(text(Msg::stateUnitLeaving, o_.lang), {{"n", std::to_string(n)}, {"result", result}}));
  }

  // Until `until`, or until the port is to stop.
  static void pauseUntil(const PortState& p, Clock::time_point until) {
    for (auto now = Clock::now(); now < until && !p.stop && !p.noMore; now = Clock::now())
      std::this_thread::sleep_for(std::min<Clock::duration>(kLook, until - now));
  }

  // The working-mode command a probe owes, let through whatever stops the
  // port. Its silence is a failure, unless the probe heard nothing before its
  // wait was cut short or its link failed: then no instrument may have been
  // there to take the setup command.
  Outcome owedWorking(PortState& p, PortLink& link, protocol::Session& session, bool noneMayBeThere) {
    link.ignoreInterrupt();
    link.beforeWorking();
    Outcome working = Outcome::LinkFailed;
    try {
      working = session.working().outcome;
    } catch (const std::exception&) {
    }
    const std::string why = link.network() ? serverFailure(*link.network(), o_.lang)
                                           : causeText(link.failureCause(), link.failureText(), o_.lang);
    const bool unsent = working == Outcome::PortFailed || working == Outcome::LinkFailed;
    // A port gone with its unit is a unit taken away, as a technician does at any
    // moment, a probe's included: no command can reach it, nor is one owed to it.
    const bool takenAway = unsent && portGone(link.failureCause());
    link.heedInterrupt();
    link.close();
    if (working == Outcome::Done || noneMayBeThere || takenAway) return working;
    std::lock_guard lock(mutex_);
    p.exit = std::max(p.exit, unsent ? kPort : kInstrument);
    error(portLine(p.port,
                   fillText(text(unsent ? Msg::workingNotSent : Msg::workingUnanswered, o_.lang),
                            {{"port", p.port}, {"why", why}, {"show", showAdvice(p.port, true, o_.lang)}}),
                   o_.lang));
    return working;
  }

  // A unit found in its setup state once --count units had started: returned
  // to working mode unconfigured, and said so, as a line of its own.
  void notTaken(PortState& p, Outcome working) {
    const bool back = working == Outcome::Done;
    const bool unsent = working == Outcome::PortFailed || working == Outcome::LinkFailed;
    std::lock_guard lock(mutex_);
    std::string said;
    if (o_.json) {
      PortRun r;
      r.port = p.port;
      Json object{{"unit", nullptr}};
      const Json result = resultJson(r, false);
      for (const auto& [key, value] : result.items()) object[key] = value;
      object["status"] = "not-taken";
      if (!back) object["exit"] = unsent ? kPort : kInstrument;
      said = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    } else {
      said = fillText(text(back ? Msg::notTaken : Msg::notTakenNotBack, o_.lang),
                      {{"port", p.port}, {"count", std::to_string(count_)}}) +
             "\n";
    }
    progress_.output(said);
  }

  void runPort(std::size_t i) {
    PortState& p = *ports_[i];
    const Lang lang = o_.lang;
    // The lock of the device the port now leads to: taken again when it comes
    // back as another device (a USB adapter plugged in again).
    std::unique_ptr<PortLock> lock;
    std::string lockedAs, holder;
    const auto holdLock = [&](const Target& target) {
      const std::string identity = target.target.endpoint ? target.lockKey : portIdentity(target.lockKey);
      if (lock && identity == lockedAs) return true;
      auto fresh = target.target.endpoint ? std::make_unique<PortLock>(PortLock::Named{}, target.lockKey)
                                          : std::make_unique<PortLock>(target.lockKey);
      if (fresh->inUse()) {
        holder = fresh->holder();
        return false;
      }
      lock = std::move(fresh);
      lockedAs = identity;
      return true;
    };
    {
      const Target first = targetOf(p.port, lang);
      const bool ok = !first.failure.empty() || holdLock(first);
      if (!ok) {
        std::lock_guard guard(mutex_);
        portFailure(p, kPort, fillText(text(Msg::portInUse, lang),
                                       {{"holder", holder.empty() ? std::string()
                                                                  : fillText(text(Msg::heldBy, lang), {{"process", holder}})}}));
      }
      if (!arriveAndWait(p, ok)) {
        progress_.set(i, std::string(text(Msg::stateFailed, lang)));
        return;
      }
    }

    std::unique_ptr<PortLink> link;
    std::string linkDevice;
    UnitObserver observer(progress_, i, lang);
    bool leaving = false;  // the last unit may still be connected
    int openFailures = 0;  // in a row, of a port that is there
    std::string shown = std::string(text(Msg::stateWaitingUnit, lang));
    const auto show = [&](Msg state) {
      if (leaving) return;  // its line says which unit is to be taken away
      const std::string words(text(state, lang));
      if (words != shown) progress_.set(i, shown = words);
    };
    while (!p.stop && !p.noMore) {
      const auto probeAt = Clock::now();
      const auto next = [&] { pauseUntil(p, probeAt + kProbeInterval); };
      const Target target = targetOf(p.port, lang);
      if (!target.failure.empty()) {
        if (target.severalAdapters) {
          std::lock_guard guard(mutex_);
          portFailure(p, kPort, target.failure);
          break;
        }
        leaving = false;
        show(Msg::stateNoPort);
        next();
        continue;
      }
      const std::string& device = target.target.device;
      if (!holdLock(target)) {
        show(Msg::stateInUse);
        next();
        continue;
      }
      if (!link || linkDevice != device) {
        protocol::TraceSink trace;
        if (o_.trace) trace = [this, device](char direction, std::string_view bytes) { progress_.trace(device, direction, bytes); };
        link = makeLink(target.target, trace, protocol::Interrupt{&p.stop, -1});
        linkDevice = device;
      }
      protocol::Session session(*link, &observer);
      // A connection is made before its first probe, as every command opens
      // its port before its first command: a server that turns us away says
      // so in the pause before the setup command, not after it, when its
      // words and its close would pass for a probe's lost answer.
      const bool opened = !link->network() || link->network()->connected() || link->reopen();
      const protocol::StepResult probe =
          opened ? session.setup() : protocol::StepResult{p.stop ? Outcome::Stopped : Outcome::PortFailed, {}};
      // A device server that cannot be reached or lets no one in is waited
      // for as a port that is missing.
      const bool serverAway = probe.outcome == Outcome::PortFailed && link->network() &&
                              link->network()->failure() != network::Failure::NotConfirmed;
      const platform::Cause cause = serverAway ? platform::Cause::NotFound : link->failureCause();
      openFailures = probe.outcome == Outcome::PortFailed && !portGone(cause) ? openFailures + 1 : 0;
      switch (probe.outcome) {
        case Outcome::Done:
          // A unit left connected answers so too: it is not taken again.
          if (leaving) {
            owedWorking(p, *link, session, false);
            break;
          }
          if (!startUnit(p)) {
            notTaken(p, owedWorking(p, *link, session, false));
            break;
          }
          observer.inUnit = true;
          {
            const PortRun r = finishSession(o_, {p.port, device, profile_, true}, *link, session,
                                            [&] {
                                              return protocol::configureInSetup(
                                                  session, [&](const protocol::DeviceConfig&) { return wanted_; });
                                            },
                                            progress_, i);
            observer.inUnit = false;
            link->heedInterrupt();
            unitEnded(p, i, r);
          }
          shown.clear();
          leaving = true;
          continue;  // whether it is still there is the next probe's question
        case Outcome::NotInSetup: leaving = false; break;
        case Outcome::NoAnswer:
          // Bytes that never made a reply: maybe an instrument that took the command.
          if (session.workingOwed()) owedWorking(p, *link, session, false);
          else leaving = false;
          break;
        case Outcome::PortFailed:
          if (portGone(cause)) {
            leaving = false;
            show(Msg::stateNoPort);
          } else if (openFailures >= 2) {
            // Once may be a port just plugged in, not yet given its permissions.
            std::lock_guard guard(mutex_);
            portFailure(p, kPort, link->network() ? serverFailure(*link->network(), lang)
                                                  : fillText(text(openFailure(cause), lang), {{"why", link->failureText()}}));
          }
          break;
        case Outcome::LinkFailed:
          if (session.workingOwed()) owedWorking(p, *link, session, link->heardNothing());
          leaving = false;
          break;
        case Outcome::Stopped:
          if (session.workingOwed()) owedWorking(p, *link, session, true);
          break;
        default: break;
      }
      if (probe.outcome != Outcome::PortFailed || !portGone(cause)) show(Msg::stateWaitingUnit);
      // A connection that failed or went down is made afresh at the next probe.
      if (link->network() && (probe.outcome == Outcome::PortFailed || probe.outcome == Outcome::LinkFailed)) link->close();
      next();
    }
    if (link) link->close();
  }

  int summary() {
    std::lock_guard lock(mutex_);
    int status = kDone, done = 0, failed = 0;
    for (const auto& p : ports_) {
      status = std::max(status, p->exit);
      done += p->done;
      failed += p->failed;
    }
    note(o_, fillText(text(Msg::stationSummary, o_.lang), {{"done", std::to_string(done)}, {"failed", std::to_string(failed)}}));
    if (ports_.size() > 1)
      for (const auto& p : ports_)
        note(o_, portLine(p->port,
                          fillText(text(Msg::stationPortSummary, o_.lang),
                                   {{"done", std::to_string(p->done)}, {"failed", std::to_string(p->failed)}}),
                          o_.lang));
    return status;
  }

  const Options& o_;
  const protocol::DeviceConfig wanted_;
  const ProfileSource profile_;
  const int count_;
  Progress progress_;
  std::vector<std::unique_ptr<PortState>> ports_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t arrived_ = 0, ended_ = 0;
  bool allArrivedOk_ = true;
  int started_ = 0, finished_ = 0;
};

}  // namespace

int stationCommand(const Options& o, const std::vector<std::string>& ports, const std::string& file, int count) {
  if (const auto refused = badPorts(o, ports)) return *refused;
  // Read and checked once, before any port is opened.
  const auto loaded = loadProfile(o, file);
  if (!loaded) return kUsage;
  const ProfileSource source = protocol::HistoryRecord::Source{file, platform::sha256Hex(loaded->bytes)};
  return Station(o, ports, loaded->profile.config, source, count).run();
}

}  // namespace cli
