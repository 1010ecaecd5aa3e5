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

// What a field must be, in the window's language; values as the file spells them.
std::string expectation(const protocol::Expectation& e, std::uint8_t language) {
  using ExpectKind = protocol::Expectation::Kind;
  const std::string low = std::to_string(e.low), high = std::to_string(e.high);
  const std::string first = e.items.empty() ? "" : e.items.front(), last = e.items.empty() ? "" : e.items.back();
  const auto said = [&](TextId id) { return pairedText(id, language); };
  switch (e.kind) {
    case ExpectKind::OneOf: {
      if (e.items.size() == 1) return first;
      std::string list;
      for (const auto& item : e.items) list += (list.empty() ? "" : ", ") + item;
      return fillText(said(TextId::expectOneOf), {{"list", list}});
    }
    case ExpectKind::WholeNumber: return fillText(said(TextId::expectWholeNumber), {{"low", low}, {"high", high}});
    case ExpectKind::Members:
      return fillText(said(e.items.size() == 2 ? TextId::expectBoth : TextId::expectFromTo), {{"first", first}, {"last", last}});
    case ExpectKind::StringOrNull: return std::string(said(TextId::expectStringOrNull));
    case ExpectKind::Object: return std::string(said(TextId::expectObject));
    case ExpectKind::EachKeyOnce: return std::string(said(TextId::expectEachKeyOnce));
    case ExpectKind::AtMostLevels: return fillText(said(TextId::expectLevels), {{"high", high}});
    case ExpectKind::None: break;
  }
  return {};
}

// A character that shows stands in quotes; one written U+XXXX stands as it is.
std::string shownFound(const std::string& found) { return found.starts_with("U+") ? found : "'" + found + "'"; }

// What makes the text not JSON, for the message's {found}.
std::string syntaxFault(const protocol::ProfileError& e, std::uint8_t language) {
  constexpr int kFirst = static_cast<int>(TextId::syntaxEmpty);
  static_assert(static_cast<int>(TextId::syntaxTextAfterDocument) - kFirst + 2 ==
                    static_cast<int>(protocol::SyntaxFault::kCount),
                "a text for every syntax fault, in its order");
  if (e.syntax == protocol::SyntaxFault::None || e.syntax == protocol::SyntaxFault::kCount) return {};
  const auto id = static_cast<TextId>(kFirst + static_cast<int>(e.syntax) - 1);
  const std::string escape = e.found.starts_with("U+") ? "\\u" + e.found.substr(2) : "";
  return fillText(pairedText(id, language), {{"found", shownFound(e.found)}, {"escape", escape}});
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
