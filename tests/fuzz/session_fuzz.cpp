// The session steps and configure() against an instrument that answers with
// the input: whatever it says, only the known commands go out, in order, none
// after a step that failed, a write only of a set that passes the checks and
// only when something differs, and the setup state is owed its working-mode
// command exactly when the instrument confirmed it.
//
// Input: a first byte of choices (dry run, which set is wanted), then the
// answers to the commands in turn, separated by 0xFF; an answer 0xFE is
// silence, 0xFD a port that does not reopen.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "protocol/commands.h"
#include "protocol/configure.h"

namespace {

using namespace protocol;

class ScriptedInstrument : public Link {
 public:
  explicit ScriptedInstrument(std::vector<std::string> answers) : answers_(std::move(answers)) {}

  bool reopen() override {
    current_ = next_ < answers_.size() ? answers_[next_] : std::string("\xFE");
    ++next_;
    return current_ != "\xFD";
  }
  bool send(std::string_view bytes) override {
    sent.emplace_back(bytes);
    return true;
  }
  std::optional<std::string> awaitFrame() override {
    if (current_ == "\xFE") return std::nullopt;
    return current_;
  }
  bool goOn() override { return true; }

  std::vector<std::string> sent;

 private:
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
  std::string current_;
};

DeviceConfig wantedFor(int choice, const DeviceConfig& current) {
  switch (choice) {
    case 0: return current;  // as show and save take it
    case 1: {                // one field changed, as set does
      DeviceConfig c = normalised(current);
      c.listIndex[0] = 7;
      return c;
    }
    default: return {{3, 0, 3, 0, 3, 0, 4, 2, 3, 1}, "1500", "100"};  // a profile's, as apply takes it
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool dryRun = data[0] & 1;
  const int choice = (data[0] >> 1) % 3;
  ScriptedInstrument instrument(fuzz::splitAt(fuzz::asText(data + 1, size - 1), '\xFF'));
  Session session(instrument);
  const ConfigureResult r = configure(
      session, [&](const DeviceConfig& c) { return wantedFor(choice, c); }, dryRun);
  const auto& sent = instrument.sent;

  FUZZ_CHECK(sent.size() <= 5, "at most setup, version, query, write and the read back");
  const std::string_view order[] = {kSetupCommand, kVersionCommand, kQueryCommand};
  for (std::size_t i = 0; i < sent.size() && i < 3; ++i)
    FUZZ_CHECK(sent[i] == order[i], "the handshake's commands in order");
  if (sent.size() >= 4) {
    FUZZ_CHECK(!dryRun, "a dry run writes nothing");
    FUZZ_CHECK(!r.changes.empty(), "a write only when something differs");
    const WriteCheck check = checkWrite(r.wanted);
    FUZZ_CHECK(check.problem == WriteProblem::None, "only a set that passes the checks is written");
    const std::string_view line = std::string_view(sent[3]).substr(0, sent[3].size() - 2);
    FUZZ_CHECK(
        sent[3].ends_with("\r\n") && differences(configFrom(readParameterReply(line)), r.wanted).empty(),
        "the write command carries the wanted set");
  }
  if (sent.size() == 5) FUZZ_CHECK(sent[4] == kQueryCommand, "a write is read back");

  FUZZ_CHECK(r.workingOwed == (r.outcome == Outcome::Done || r.failedStep != Step::Setup),
             "the setup state is owed its working-mode command once confirmed");
  if (r.outcome == Outcome::Done) {
    FUZZ_CHECK(sent.size() == 3 || sent.size() == 5,
               "done after the handshake, or after a write and its read back");
    FUZZ_CHECK(r.written == (sent.size() == 5), "written when a write was acknowledged");
    FUZZ_CHECK(!r.written || r.verified == differences(r.after, r.wanted).empty(),
               "verified when the read back is the set wanted");
    FUZZ_CHECK(r.written || r.verified == r.changes.empty(), "unwritten: verified when nothing differed");
  } else {
    FUZZ_CHECK(!r.verified, "a failure is never verified");
    if (r.outcome == Outcome::Refused) FUZZ_CHECK(sent.size() == 3, "a refused set sends nothing");
    if (r.failedStep == Step::Setup) FUZZ_CHECK(sent.size() <= 1, "nothing after a failed setup");
  }
  return 0;
}
