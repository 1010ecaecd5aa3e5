#include "protocol/session.h"

#include "protocol/commands.h"

namespace protocol {

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::NoAnswer: return "no answer";
    case Outcome::NotInSetup: return "not in setup state";
    case Outcome::NoParameters: return "no parameter set";
    case Outcome::TooFewFields: return "fewer than twelve fields";
    case Outcome::Refused: return "refused";
    case Outcome::PortFailed: return "port failed";
    case Outcome::LinkFailed: return "link failed";
    case Outcome::Stopped: return "stopped";
  }
  return "?";
}

void Session::begin(Step step) {
  if (observer_) observer_->stepBegins(step);
}

StepResult Session::awaitAnswer() {
  std::optional<std::string> frame = link_.awaitFrame();
  if (!link_.goOn()) return {Outcome::Stopped, {}};
  if (!frame) return {link_.openLost() ? Outcome::LinkFailed : Outcome::NoAnswer, {}};
  return {Outcome::Done, std::move(*frame)};
}

StepResult Session::exchange(Step step, std::string_view command) {
  begin(step);
  if (!link_.goOn()) return {Outcome::Stopped, {}};
  const bool opened = link_.reopen();
  if (!link_.goOn()) return {Outcome::Stopped, {}};
  // Nothing can answer on a port that did not open: no point in waiting.
  if (!opened) return {Outcome::PortFailed, {}};
  if (!link_.send(command)) return {link_.goOn() ? Outcome::LinkFailed : Outcome::Stopped, {}};
  if (step == Step::Setup) workingOwed_ = true;
  return awaitAnswer();
}

StepResult Session::setup() {
  StepResult r = exchange(Step::Setup, kSetupCommand);
  if (r.outcome == Outcome::Done && findText(r.frame, kSetupConfirmation) == -1) r.outcome = Outcome::NotInSetup;
  if (r.outcome == Outcome::NotInSetup || (r.outcome == Outcome::NoAnswer && link_.heardNothing()))
    workingOwed_ = false;
  return r;
}

StepResult Session::version() {
  StepResult r = exchange(Step::Version, kVersionCommand);
  if (r.outcome == Outcome::Done && observer_) observer_->versionReceived(r.frame);
  return r;
}

QueryResult Session::query() {
  StepResult r = exchange(Step::Query, kQueryCommand);
  QueryResult q;
  q.outcome = r.outcome;
  q.frame = std::move(r.frame);
  if (q.outcome != Outcome::Done) return q;
  if (findText(q.frame, kPrefix) == -1) {
    q.outcome = Outcome::NoParameters;
    return q;
  }
  q.fields = readParameterReply(q.frame);
  if (q.fields.size() < static_cast<std::size_t>(kFieldCount)) {
    q.outcome = Outcome::TooFewFields;
  } else {
    q.config = configFrom(q.fields);
  }
  if (observer_) observer_->parametersReceived(q);
  return q;
}

WriteResult Session::write(const std::function<DeviceConfig()>& current) {
  WriteResult w;
  begin(Step::Write);
  // Checked before the port is touched, so that a refused set costs no reopen.
  w.check = checkWrite(current());
  if (w.check.problem != WriteProblem::None) {
    w.outcome = Outcome::Refused;
    return w;
  }
  if (!link_.goOn()) {
    w.outcome = Outcome::Stopped;
    return w;
  }
  const bool opened = link_.reopen();
  if (!link_.goOn()) {
    w.outcome = Outcome::Stopped;
    return w;
  }
  if (!opened) {
    w.outcome = Outcome::PortFailed;
    return w;
  }
  DeviceConfig config = current();
  w.check = checkWrite(config);
  if (w.check.problem != WriteProblem::None) {
    w.outcome = Outcome::Refused;
    return w;
  }
  config.timeoutText = w.check.timeoutText;
  config.pollText = w.check.pollText;
  w.command = buildWriteCommand(config);
  w.written = config;
  if (!link_.send(w.command)) {
    w.outcome = link_.goOn() ? Outcome::LinkFailed : Outcome::Stopped;
    return w;
  }
  if (link_.holdForAnswer(true)) {
    std::optional<std::string> frame = link_.awaitFrame();
    link_.holdForAnswer(false);
    w.outcome = frame ? Outcome::Done : link_.openLost() ? Outcome::LinkFailed : Outcome::NoAnswer;
    if (frame) w.frame = std::move(*frame);
    return w;
  }
  StepResult r = awaitAnswer();
  w.outcome = r.outcome;
  w.frame = std::move(r.frame);
  return w;
}

StepResult Session::working() {
  StepResult r = exchange(Step::Working, kWorkingCommand);
  if (r.outcome == Outcome::Done) workingOwed_ = false;
  return r;
}

HandshakeResult handshake(Session& session) {
  HandshakeResult h;
  StepResult setup = session.setup();
  if (setup.outcome != Outcome::Done) {
    h.outcome = setup.outcome;
    h.failedStep = Step::Setup;
    return h;
  }
  return handshakeInSetup(session);
}

HandshakeResult handshakeInSetup(Session& session) {
  HandshakeResult h;
  StepResult version = session.version();
  if (version.outcome != Outcome::Done) {
    h.outcome = version.outcome;
    h.failedStep = Step::Version;
    return h;
  }
  h.version = std::move(version.frame);
  h.query = session.query();
  h.outcome = Outcome::Done;
  return h;
}

}  // namespace protocol
