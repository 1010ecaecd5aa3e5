// A frame as it came off the line, read as the session reads it: the setup
// confirmation and the prefix found with findText, the parameter reply cut into
// fields, the set built from them, written back as a command and as a profile.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "protocol/commands.h"
#include "protocol/configure.h"
#include "protocol/parameter_record.h"
#include "protocol/profile.h"

namespace {

using namespace protocol;

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// findText against the standard search: 1-based, a start of 0 taken as 1, -1
// for an empty text or needle and for a start outside the text.
void checkFindText(std::string_view text, std::string_view needle, std::int32_t start, bool ignoreCase) {
  const std::int32_t got = findText(text, needle, start, ignoreCase);
  const std::int32_t from = start == 0 ? 1 : start;
  std::int32_t want = -1;
  if (!text.empty() && !needle.empty() && from >= 1 && static_cast<std::size_t>(from) <= text.size()) {
    const std::string t = ignoreCase ? lowerAscii(text) : std::string(text);
    const std::string n = ignoreCase ? lowerAscii(needle) : std::string(needle);
    const auto at = t.find(n, static_cast<std::size_t>(from - 1));
    if (at != std::string::npos) want = static_cast<std::int32_t>(at + 1);
  }
  FUZZ_CHECK(got == want, "findText gives the first occurrence at or after start, 1-based");
}

// The texts between commas, empty ones left out: what the fields must be.
std::vector<std::string_view> commaPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find(',', from);
    if (end == std::string_view::npos) end = text.size();
    if (end > from) pieces.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return pieces;
}

// The profile's name of a field, in the order readProfile checks them.
std::string profilePath(int field) {
  if (field == kTimeoutField) return "timeout_ms";
  if (field == kPollField) return "poll_ms";
  return "ports.COM" + std::to_string(field / 2 + 1) + (isBaudField(field) ? ".baud" : ".parity");
}

void checkFields(std::string_view frame, const std::vector<ReplyField>& fields) {
  const auto pieces = commaPieces(frame);
  FUZZ_CHECK(fields.size() == std::min<std::size_t>(pieces.size(), kFieldCount),
             "one field per non-empty comma-separated piece, at most twelve");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ReplyField& f = fields[i];
    FUZZ_CHECK(f.field == static_cast<int>(i), "fields come in field order");
    FUZZ_CHECK(f.text == pieces[i], "a field's text is its piece of the reply, unchanged");
    if (f.field >= kListFieldCount) {
      FUZZ_CHECK(f.listIndex == -1, "the two times take no list index");
      continue;
    }
    const auto list = fieldList(f.field);
    int first = -1;
    for (std::size_t k = 0; k < list.size() && first < 0; ++k)
      if (f.text.find(list[k]) != std::string::npos) first = static_cast<int>(k);
    FUZZ_CHECK(f.listIndex == first,
               "a list field takes the first list entry found inside it, in list order");
  }
}

// The set as the instrument will hold it once written: times without blanks.
DeviceConfig cleaned(DeviceConfig config, const WriteCheck& check) {
  config.timeoutText = check.timeoutText;
  config.pollText = check.pollText;
  return config;
}

void checkSet(std::string_view frame, const std::vector<ReplyField>& fields) {
  const DeviceConfig config = configFrom(fields);
  FUZZ_CHECK(configFrom(fieldsOf(config)) == config,
             "a set put into the controls reads back as the same set");
  FUZZ_CHECK(differences(config, config).empty(), "a set differs from nothing in itself");
  FUZZ_CHECK(normalised(normalised(config)) == normalised(config), "normalising twice changes nothing more");

  const WriteCheck check = checkWrite(config);
  const std::string profile = writeProfile(config, frame);
  const auto read = readProfile(profile);
  if (check.problem != WriteProblem::None) {
    // The profile holds null where the set holds nothing writable, and the
    // reader names the same first field as the write check.
    const auto* error = std::get_if<ProfileError>(&read);
    FUZZ_CHECK(error != nullptr, "a set that cannot be written gives a profile that cannot be applied");
    FUZZ_CHECK(error->kind == ProfileError::Kind::NoValue, "the profile refuses it for a missing value");
    FUZZ_CHECK(error->field == profilePath(check.field),
               "the profile and the write check name the same field");
    return;
  }

  // Written, then read back by the instrument's own reply parse: the same set.
  const DeviceConfig sent = cleaned(config, check);
  const std::string command = buildWriteCommand(sent);
  FUZZ_CHECK(command.starts_with(kPrefix) && command.ends_with("\r\n"),
             "a write command is framed as every command");
  FUZZ_CHECK(command.find_first_of("\r\n") == command.size() - 2, "no line break inside a write command");
  FUZZ_CHECK(std::count(command.begin(), command.end(), ',') == kFieldCount - 1,
             "twelve fields, eleven commas");
  // The instrument reads the line without its line end.
  const auto back = readParameterReply(std::string_view(command).substr(0, command.size() - 2));
  FUZZ_CHECK(back.size() == static_cast<std::size_t>(kFieldCount), "a write command holds all twelve fields");
  FUZZ_CHECK(configFrom(back) == sent, "a write command parses back to the set written");

  const auto* p = std::get_if<Profile>(&read);
  FUZZ_CHECK(p != nullptr, "a writable set gives a profile that reads");
  FUZZ_CHECK(p->config == normalised(sent), "the profile holds the set as the instrument means it");
  FUZZ_CHECK(writeProfile(p->config, p->firmware) == profile,
             "the profile read and written again is the same text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame = fuzz::asText(data, size);

  // The needles the session looks for, and one taken from the frame itself.
  const std::int32_t n = static_cast<std::int32_t>(size);
  const std::array<std::int32_t, 7> starts{0, 1, 2, n / 2, n, n + 1, -1};
  const std::size_t tail = size ? static_cast<std::size_t>(data[0] % 8) + 1 : 0;
  for (std::string_view needle : {kPrefix, kSetupConfirmation, frame.substr(size - std::min(tail, size))})
    for (std::int32_t start : starts)
      for (bool ignoreCase : {false, true}) checkFindText(frame, needle, start, ignoreCase);

  const auto fields = readParameterReply(frame);
  checkFields(frame, fields);
  if (fields.size() == static_cast<std::size_t>(kFieldCount)) checkSet(frame, fields);
  return 0;
}
