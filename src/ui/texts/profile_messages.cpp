#include "ui/texts/profile_messages.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "platform/fill_text.h"
#include "protocol/profile_wording.h"
#include "ui/texts/texts.h"

namespace texts {

namespace {

using Kind = protocol::ProfileError::Kind;
using platform::fillText;

// What a field must be, in the window's language; values as the file spells them.
std::string expectation(const protocol::Expectation& e, std::uint8_t language) {
  constexpr int kFirst = static_cast<int>(TextId::expectOneOf);
  static_assert(static_cast<int>(TextId::expectLevels) - kFirst == static_cast<int>(protocol::ExpectationText::Levels),
                "the expectation texts in ExpectationText's order");
  const protocol::ExpectationWording w = protocol::expectationWording(e);
  if (!w.text) return w.alone;
  return fillText(pairedText(static_cast<TextId>(kFirst + static_cast<int>(*w.text)), language),
                  {{"list", w.list}, {"low", w.low}, {"high", w.high}, {"first", w.first}, {"last", w.last}});
}

// What makes the text not JSON, for the message's {found}.
std::string syntaxFault(const protocol::ProfileError& e, std::uint8_t language) {
  constexpr int kFirst = static_cast<int>(TextId::syntaxEmpty);
  static_assert(static_cast<std::size_t>(TextId::syntaxTextAfterDocument) - kFirst + 1 == protocol::kSyntaxFaultTexts,
                "a text for every syntax fault, in its order");
  const auto index = protocol::syntaxFaultIndex(e.syntax);
  if (!index) return {};
  return fillText(pairedText(static_cast<TextId>(kFirst + static_cast<int>(*index)), language),
                  {{"found", protocol::shownFound(e.found)}, {"escape", protocol::foundAsEscape(e.found)}});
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
                                         {"found", e.kind == Kind::InvalidJson ? syntaxFault(e, language) : e.detail},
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
  if (failure.kind == platform::FileFailure::Kind::ReadOnly)
    return fillText(pairedText(TextId::profileSaveReadOnlyMessage, language), {{"file", file}});
  return fillText(pairedText(TextId::profileSaveFailedMessage, language), {{"file", file}, {"why", failure.why}});
}

}  // namespace texts
