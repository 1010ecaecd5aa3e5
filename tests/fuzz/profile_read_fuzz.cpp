// The profile reader on any bytes: a profile it accepts is a writable set that
// survives writing and reading again; a refusal says where and what in valid
// UTF-8, and the window's message about it is valid UTF-8 too.
#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "protocol/configure.h"
#include "protocol/profile.h"
#include "ui/texts/profile_messages.h"

namespace {

using namespace protocol;
using Kind = ProfileError::Kind;

void checkProfile(const Profile& p) {
  FUZZ_CHECK(checkWrite(p.config).problem == WriteProblem::None,
             "a profile read is a set that can be written");
  FUZZ_CHECK(normalised(p.config) == p.config, "times are read as plain decimals");
  FUZZ_CHECK(fuzz::isUtf8(p.firmware), "the firmware text is UTF-8");

  const std::string text = writeProfile(p.config, p.firmware);
  const auto again = readProfile(text);
  const auto* q = std::get_if<Profile>(&again);
  FUZZ_CHECK(q != nullptr, "a profile written from a profile read reads");
  FUZZ_CHECK(q->config == p.config, "and holds the same set");
  const bool keepsFirmware = !p.firmware.ends_with('\r') && !p.firmware.ends_with('\n');
  FUZZ_CHECK(!keepsFirmware || q->firmware == p.firmware, "and the same firmware text, its line end aside");
  FUZZ_CHECK(writeProfile(q->config, q->firmware) == text, "the second writing is the same text");
}

// Lines as an editor counts them, for the bound on an error's position.
int lineCount(std::string_view text) {
  int lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  return lines;
}

void checkError(const ProfileError& e, std::string_view text) {
  bool itemsUtf8 = true;
  for (const auto& item : e.expected.items) itemsUtf8 = itemsUtf8 && fuzz::isUtf8(item);
  FUZZ_CHECK(fuzz::isUtf8(e.field) && itemsUtf8 && fuzz::isUtf8(e.detail),
             "an error's words are UTF-8");
  if (e.kind == Kind::TooDeep) {
    FUZZ_CHECK(e.line >= 1 && e.column >= 1, "too deep a nesting has a position");
    FUZZ_CHECK(e.line <= lineCount(text), "the position lies within the text");
    std::size_t open = 0;
    for (const char c : text) open += c == '[' || c == '{';
    FUZZ_CHECK(open > kProfileDepthLimit, "only a text with that many brackets is too deep");
  } else if (e.kind == Kind::InvalidJson) {
    FUZZ_CHECK(e.field.empty() && e.expected.kind == Expectation::Kind::None, "invalid JSON names no field");
    FUZZ_CHECK(e.syntax != SyntaxFault::None && e.syntax != SyntaxFault::kCount, "invalid JSON says what is wrong");
    FUZZ_CHECK(e.detail.empty() && fuzz::isUtf8(e.found), "and what it found, as UTF-8");
    FUZZ_CHECK(e.line >= 1 && e.column >= 1, "invalid JSON has a position");
    FUZZ_CHECK(e.line <= lineCount(text), "the position lies within the text");
    FUZZ_CHECK(static_cast<std::size_t>(e.column) <= text.size() + 1, "the column lies within the text");
  } else {
    FUZZ_CHECK(e.line == 0 && e.column == 0, "only invalid JSON has a position");
    FUZZ_CHECK(e.syntax == SyntaxFault::None && e.found.empty(), "only invalid JSON has a syntax fault");
    FUZZ_CHECK(e.expected.kind != Expectation::Kind::None, "a refusal says what was expected");
    // The whole document has no name, and neither has a key spelt "".
    const bool keyed = e.kind == Kind::UnknownKey || e.kind == Kind::DuplicateKey;
    FUZZ_CHECK(
        e.field.empty() == (e.kind == Kind::NotAnObject || (keyed && e.detail.empty() && e.field.empty())),
        "a refusal names its field");
  }
  for (const std::uint8_t language : {std::uint8_t{0}, std::uint8_t{1}}) {
    const std::string message = texts::profileErrorMessage(e, "unit.json", language);
    FUZZ_CHECK(fuzz::isUtf8(message), "the window's message is UTF-8");
    FUZZ_CHECK(message.find("unit.json") != std::string::npos, "the message names the file");
  }
}

bool sameOutcome(const std::variant<Profile, ProfileError>& a, const std::variant<Profile, ProfileError>& b) {
  if (a.index() != b.index()) return false;
  if (const auto* p = std::get_if<Profile>(&a))
    return p->config == std::get<Profile>(b).config && p->firmware == std::get<Profile>(b).firmware;
  const auto& e = std::get<ProfileError>(a);
  const auto& f = std::get<ProfileError>(b);
  return e.kind == f.kind && e.field == f.field && e.expected == f.expected && e.line == f.line &&
         e.column == f.column && e.detail == f.detail && e.syntax == f.syntax && e.found == f.found;
}

// The JSON reader's own verdict, up to the first bracket one level too deep,
// where the profile reader stops looking.
class DepthLimitedAccept final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool refused = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return ++depth_ <= kProfileDepthLimit; }
  bool start_array(std::size_t) override { return ++depth_ <= kProfileDepthLimit; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return --depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    refused = true;
    return false;
  }

 private:
  std::size_t depth_ = 0;
};

bool isJsonToTheDepthLimit(std::string_view text) {
  DepthLimitedAccept sax;
  nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true, false);
  return !sax.refused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const auto read = readProfile(text);
  const std::string_view body = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  if (const auto* p = std::get_if<Profile>(&read)) {
    checkProfile(*p);
  } else {
    checkError(std::get<ProfileError>(read), body);
  }
  const auto* error = std::get_if<ProfileError>(&read);
  // The JSON reader takes a NUL byte for the end of its input; a profile reader
  // must not, or anything could follow a profile.
  // (Past a bracket too deep the profile reader does not look.)
  const auto brackets = std::count_if(body.begin(), body.end(), [](char c) { return c == '[' || c == '{'; });
  if (body.find('\0') != std::string_view::npos && brackets <= static_cast<long>(kProfileDepthLimit))
    FUZZ_CHECK(error && (error->kind == Kind::InvalidJson || error->kind == Kind::TooDeep), "a NUL byte is never JSON");
  // The JSON reader skips a byte order mark of its own; a second one is no JSON.
  else if (body.find('\0') == std::string_view::npos)
    FUZZ_CHECK((error && error->kind == Kind::InvalidJson) ==
                   (body.starts_with("\xEF\xBB\xBF") || !isJsonToTheDepthLimit(body)),
               "invalid JSON exactly when the JSON reader refuses the text, up to a nesting too deep");
  // A UTF-8 byte order mark carries nothing: the same outcome, at the same place.
  if (!text.starts_with("\xEF\xBB\xBF") && !text.starts_with("\xFF\xFE") && !text.starts_with("\xFE\xFF"))
    FUZZ_CHECK(sameOutcome(readProfile("\xEF\xBB\xBF" + std::string(text)), read),
               "a byte order mark changes nothing");
  return 0;
}
