// The rules a set must pass before it reaches the instrument (checkWrite, the
// write command, cleanTimeText) and the window's time-box number rule.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "protocol/commands.h"
#include "protocol/parameter_record.h"
#include "ui/editors/time_text.h"

namespace {

using namespace protocol;

// Only space, tab, CR and LF count as blanks here; any other control byte makes the text invalid
// rather than being trimmed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The documented rule: without leading and trailing blanks and line ends,
// plain ASCII digits whose value is 0 to 10000.
std::optional<std::string> validTime(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  // After trimming, a sign, an inner blank or any non-ASCII byte rejects the text, so " 12 3" and
  // "+5" both fail.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Leading zeros are dropped before the size test; an all-zero text leaves an empty view, because
  // find_first_not_of gives npos and the min clamps it to the size, so "000" passes as zero.
  const std::string_view significant = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  // Comparing as strings is sound only because both sides have five digits: "10001" > "10000"
  // fails, while "0010000" passes as "10000".
  if (significant.size() > 5 || (significant.size() == 5 && significant > "10000")) return std::nullopt;
  return std::string(text);
}

void checkTimeText(const std::string& text) {
  const auto got = cleanTimeText(text);
  FUZZ_CHECK(got == validTime(text),
             "cleanTimeText accepts exactly plain digits from 0 to 10000, blanks trimmed");
  if (!got) return;
  // Cleaning must be idempotent: the trimmed text, leading zeros kept, passes unchanged.
  FUZZ_CHECK(cleanTimeText(*got) == got, "a clean time text is clean");
  // The result is a substring of the input, so nothing but blanks at the ends was removed.
  FUZZ_CHECK(text.find(*got) != std::string::npos, "cleaning only trims");
}

// The first list field out of range wins over the times, and the timeout is judged before the
// poll; checkWrite must report in that same order.
WriteCheck expectedCheck(const DeviceConfig& config) {
  for (int field = 0; field < kListFieldCount; ++field) {
    const int index = config.listIndex[static_cast<std::size_t>(field)];
    if (index < 0 || static_cast<std::size_t>(index) >= fieldList(field).size())
      return {isBaudField(field) ? WriteProblem::NoBaud : WriteProblem::NoParity, field, {}, {}};
  }
  const auto timeout = validTime(config.timeoutText), poll = validTime(config.pollText);
  if (!timeout) return {WriteProblem::BadTimeout, kTimeoutField, {}, {}};
  if (!poll) return {WriteProblem::BadPoll, kPollField, {}, {}};
  // A field of -1 marks that no field is at fault.
  return {WriteProblem::None, -1, *timeout, *poll};
}

void checkWriteRules(const DeviceConfig& config) {
  const WriteCheck got = checkWrite(config), want = expectedCheck(config);
  FUZZ_CHECK(got.problem == want.problem && got.field == want.field,
             "checkWrite names the first field that cannot go");
  FUZZ_CHECK(got.timeoutText == want.timeoutText && got.pollText == want.pollText,
             "checkWrite gives the times as sent");
  if (got.problem != WriteProblem::None) return;

  // The command is built from the trimmed times, not from the texts as typed.
  DeviceConfig sent = config;
  sent.timeoutText = got.timeoutText;
  sent.pollText = got.pollText;
  const std::string command = buildWriteCommand(sent);
  // The expected line is the prefix, each field's list entry followed by a comma, then timeout,
  // comma, poll and CR LF.
  std::string expected(kPrefix);
  for (int field = 0; field < kListFieldCount; ++field)
    expected += std::string(fieldList(
                    field)[static_cast<std::size_t>(config.listIndex[static_cast<std::size_t>(field)])]) +
                ",";
  expected += got.timeoutText + "," + got.pollText + "\r\n";
  FUZZ_CHECK(command == expected,
             "the write command carries the twelve fields in order, comma-separated, with CR LF");
  // The instrument reads the line without its line end.
  FUZZ_CHECK(configFrom(readParameterReply(std::string_view(command).substr(0, command.size() - 2))) == sent,
             "the instrument's reading of the command is the set sent");
}

// The C library's reading of a plain ASCII text, held to 32 bits on its side.
std::int32_t strtolReading(const std::string& text) {
  // strtoll in base 10 skips leading whitespace, takes one sign, stops at the first non-digit and
  // gives 0 when there are no digits; its value is then clamped to the int32 range.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

void checkTimeBox(FuzzedDataProvider& in, const std::string& text) {
  const std::int32_t number = editors::textToNumber(text);
  const auto limit = editors::limitText(number);
  // A box is limited exactly when its number lies outside kLowest..kHighest.
  FUZZ_CHECK(limit.has_value() == (number < editors::kLowest || number > editors::kHighest),
             "a box is limited only outside 0..10000");
  if (limit) {
    const std::int32_t again = editors::textToNumber(*limit);
    FUZZ_CHECK(again == (number < 0 ? editors::kLowest : editors::kHighest),
               "the limit text reads as the limit passed");
    FUZZ_CHECK(!editors::limitText(again), "the nested check of a written limit writes nothing more");
  }
  // Only plain ASCII boxes are compared with strtol, because bytes of 0x80 and above may be GBK
  // forms that strtol does not read.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return;

  FUZZ_CHECK(number == strtolReading(text),
             "a plain ASCII box reads as strtol reads it, saturated at 32 bits");
  // Full-width GBK forms of the same text read as the same number.
  std::string wide;
  for (char c : text) {
    // Each character is widened or kept by one fuzzer choice; once the input runs out, ConsumeBool
    // gives false and the rest stay plain.
    if (!in.ConsumeBool()) {
      wide += c;
    } else if (c == ' ') {
      wide += "\xA1\xA1";
    } else if (c > ' ' && c < 0x7F) {
      wide += '\xA3';
      // A printable character c becomes 0xA3 followed by c + 0x80, so '5' (0x35) becomes A3 B5.
      wide += static_cast<char>(c + 0x80);
    } else {
      wide += c;
    }
  }
  FUZZ_CHECK(editors::textToNumber(wide) == number,
             "full-width digits, signs and blanks read as their plain forms");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  DeviceConfig config;
  // Mostly indices within the lists, so that the later rules are reached.
  for (int field = 0; field < kListFieldCount; ++field)
    config.listIndex[static_cast<std::size_t>(field)] =
        in.ConsumeIntegralInRange<int>(-1, static_cast<int>(fieldList(field).size()));
  config.timeoutText = in.ConsumeRandomLengthString(24);
  config.pollText = in.ConsumeRandomLengthString(24);
  const std::string box = in.ConsumeRandomLengthString(40);

  checkTimeText(config.timeoutText);
  checkTimeText(config.pollText);
  checkTimeText(box);
  checkWriteRules(config);
  // The box is checked only after every string has been taken, so the bytes left over drive the
  // widening choices.
  checkTimeBox(in, box);
  checkTimeBox(in, config.timeoutText);
  return 0;
}
