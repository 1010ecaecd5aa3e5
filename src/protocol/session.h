// The session with one instrument, step by step: enter the setup state, read
// the version, query the parameter set, write it, return to working mode.
//
// Every step is one exchange over a Link the client provides: reopen the port,
// send the command, await the frame that answers it. A step reports what
// happened as a typed outcome; what the user sees of it is the client's choice.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/parameter_record.h"

namespace protocol {

// What a client gives the session to reach the instrument.
class Link {
 public:
  virtual ~Link() = default;
  // Closes the port, pauses, opens it again. False when it did not open; then
  // no command of this exchange reaches the line.
  virtual bool reopen() = 0;
  // The command's bytes onto the open port. False when they did not all go out
  // (the device has gone): that open is over.
  virtual bool send(std::string_view bytes) = 0;
  // The first frame closed after the send, as its bytes came off the line, or
  // nothing once the reply wait has run out.
  virtual std::optional<std::string> awaitFrame() = 0;
  // False once the client has gone (window closed, interrupted): nothing more
  // may go on the line.
  virtual bool goOn() = 0;
  // After awaitFrame gave nothing: true when that was because the open failed
  // (the device has gone), not because the instrument was silent.
  virtual bool openLost() { return false; }
  // After awaitFrame gave nothing: true when not one byte came in the whole
  // wait. Bytes that never closed into a frame (a line that streams) are no
  // silence: an instrument behind them may have taken the command.
  virtual bool heardNothing() { return true; }
  // The write command is on the line: while held, its answer is awaited
  // through the whole reply wait whatever the client wants meanwhile, so that
  // what the instrument stored is known. False where the client does not hold
  // (its stop then ends this wait as any other).
  virtual bool holdForAnswer(bool on) {
    (void)on;
    return false;
  }
};

enum class Outcome {
  Done,          // the reply came and passed the step's test
  NoAnswer,      // no frame within the reply wait
  NotInSetup,    // the setup answer lacks "setting"
  NoParameters,  // the query answer lacks the prefix
  TooFewFields,  // the parameter reply holds fewer than twelve fields
  Refused,       // the set to write failed its checks: nothing was sent
  PortFailed,    // the port did not reopen: nothing was sent
  LinkFailed,    // the command did not go out whole: that open is over
  Stopped,       // the client went away: nothing more was sent
};

const char* outcomeName(Outcome outcome);

enum class Step { Setup, Version, Query, Write, Working };

// Setup, version and working mode: the frame that answered, when one did.
struct StepResult {
  Outcome outcome = Outcome::NoAnswer;
  std::string frame;
};

struct QueryResult {
  Outcome outcome = Outcome::NoAnswer;
  std::string frame;
  // The fields as far as the reply reaches (Done, TooFewFields).
  std::vector<ReplyField> fields;
  // The whole set (Done only).
  DeviceConfig config;
};

struct WriteResult {
  Outcome outcome = Outcome::NoAnswer;
  std::string frame;         // the acknowledgement
  WriteCheck check;          // why it was refused (Refused)
  std::string command;       // what went on the line
  DeviceConfig written;      // the set the command carries (once it is built)
};

// Told of each step as it begins, and of a version or parameter reply as soon
// as it has come (a parameter reply also when it is short of fields).
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void stepBegins(Step) {}
  virtual void versionReceived(std::string_view) {}
  virtual void parametersReceived(const QueryResult&) {}
};

class Session {
 public:
  explicit Session(Link& link, SessionObserver* observer = nullptr) : link_(link), observer_(observer) {}

  StepResult setup();    // Done once the answer holds "setting"
  StepResult version();  // Done with any answer: its whole text is the version
  QueryResult query();   // Done with a complete set; a reply without the prefix is NoParameters
  // Writes the set that current() gives. It is asked before the port is touched
  // and again once it has reopened (the set may change meanwhile); both times
  // it must pass checkWrite. Any answer acknowledges.
  WriteResult write(const std::function<DeviceConfig()>& current);
  StepResult working();  // Done with any answer

  // The working-mode command is owed from the moment the setup command has gone
  // onto the line until the instrument has shown it is not in its setup state:
  // it answered setup without "setting", stayed silent through the setup wait,
  // or answered the working-mode command.
  bool workingOwed() const { return workingOwed_; }

 private:
  // Reopen, send, await; the outcome says which part ended it.
  StepResult exchange(Step step, std::string_view command);
  StepResult awaitAnswer();
  void begin(Step step);

  Link& link_;
  SessionObserver* observer_;
  bool workingOwed_ = false;
};

// Setup, version and query in that order. Done when the setup state was
// confirmed and a version came, whatever the query found (its own outcome is
// in query); otherwise the outcome of the step that failed.
struct HandshakeResult {
  Outcome outcome = Outcome::NoAnswer;
  Step failedStep = Step::Setup;  // when outcome is not Done
  std::string version;
  QueryResult query;
};

HandshakeResult handshake(Session& session);
// Version and query, for a session whose setup command was answered with the
// confirmation already (a station's probe).
HandshakeResult handshakeInSetup(Session& session);

}  // namespace protocol
