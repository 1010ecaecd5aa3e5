#include "ui/texts/profile_messages.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "platform/fill_text.h"
#include "ui/texts/texts.h"

namespace texts {

namespace {

using Kind = protocol::ProfileError::Kind;
using platform::fillText;

// The core states what it expected in English words; the Chinese window says
// the same in Chinese. Lists and quoted key names stay as the file spells them.
std::string expectation(std::string_view expected, std::uint8_t language) {
  if (language == 1) return std::string(expected);
  constexpr std::string_view kOneOf = "one of ";
  if (expected.starts_with(kOneOf)) return "以下之一：" + std::string(expected.substr(kOneOf.size()));
  constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kChinese{{
      {"a whole number from 0 to 10000", "0到10000的整数"},
      {R"(an object with "COM1" to "COM5")", R"(含"COM1"至"COM5"的对象)"},
      {R"(an object with "baud" and "parity")", R"(含"baud"和"parity"的对象)"},
      {"a string or null", "字符串或null"},
      {"a JSON object", "JSON对象"},
      {"each key once", "每个键只出现一次"},
  }};
  for (const auto& [english, chinese] : kChinese)
    if (expected == english) return std::string(chinese);
  return std::string(expected);
}

}  // namespace

std::string profileErrorMessage(const protocol::ProfileError& e, std::string_view file, std::uint8_t language) {
  TextId id;
  switch (e.kind) {
    case Kind::InvalidJson: id = TextId::profileNotJsonMessage; break;
    case Kind::NotAnObject: id = TextId::profileNotAnObjectMessage; break;
    case Kind::Missing: id = TextId::profileMissingMessage; break;
    case Kind::UnknownKey: id = TextId::profileUnknownKeyMessage; break;
    case Kind::DuplicateKey: id = TextId::profileDuplicateKeyMessage; break;
    case Kind::TooDeep: id = TextId::profileTooDeepMessage; break;
    default: id = TextId::profileWrongValueMessage; break;
  }
  const std::string line = std::to_string(e.line);
  const std::string column = std::to_string(e.column);
  return fillText(pairedText(id, language), {{"file", file},
                                         {"field", e.field},
                                         {"expected", expectation(e.expected, language)},
                                         {"found", e.detail},
                                         {"line", line},
                                         {"column", column}});
}

std::string profileReadFailedMessage(const platform::FileFailure& failure, std::string_view file, std::uint8_t language) {
  using FileKind = platform::FileFailure::Kind;
  if (failure.kind == FileKind::TooLarge) return fillText(pairedText(TextId::profileTooLargeMessage, language), {{"file", file}});
  if (failure.kind == FileKind::NotARegularFile)
    return fillText(pairedText(TextId::profileNotAFileMessage, language), {{"file", file}});
  return fillText(pairedText(TextId::profileReadFailedMessage, language), {{"file", file}, {"why", failure.why}});
}

std::string profileSaveFailedMessage(const platform::FileFailure& failure, std::string_view file, std::uint8_t language) {
  if (failure.kind == platform::FileFailure::Kind::NotARegularFile)
    return fillText(pairedText(TextId::profileSaveNotAFileMessage, language), {{"file", file}});
  return fillText(pairedText(TextId::profileSaveFailedMessage, language), {{"file", file}, {"why", failure.why}});
}

}  // namespace texts
