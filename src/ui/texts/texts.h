// Every text the window shows that exists in two languages, and the few that
// stay the same in both. Texts are UTF-8 here; the toolkit converts at the
// Win32 boundary.
#pragma once

#include <cstdint>
#include <string_view>

namespace texts {

// 1 selects English; any other value Chinese. Read at every use, never cached.
extern std::uint8_t uiLanguage;

enum class TextId {
  // Balloon tips of the two time labels.
  timeoutTip = 1,
  pollTip,
  // Vertical port labels, window title, connection strip, tabs and page labels.
  master1Label,
  master2Label,
  master3Label,
  master4Label,
  slaveLabel,
  windowTitle,
  connectHint,
  portLabel,
  connectCaption,
  versionLabel,
  twoMastersTab,
  fourMastersTab,
  baudLabel,
  parityLabel,
  timeoutLabel,
  pollLabel,
  // Button captions at rest and while working.
  readCaption,
  writeCaption,
  connectingCaption,
  disconnectCaption,
  sendingCaption,
  sendCaption,
  readingCaption,
  writingCaption,
  // Messages.
  reopenFailedMessage,
  portChangeFailedMessage,
  connectFailedInstrumentMessage,
  connectFailedPortMessage,
  // A write refused because a value cannot go to the instrument; "%d" is the port.
  noBaudMessage,
  noParityMessage,
  badTimeoutMessage,
  badPollMessage,
  // Profiles: system-menu items, file dialogs and their messages. Messages
  // name their parts as {file}, {field}, {expected}, {found}, {line}, {column}, {why}.
  saveProfileItem,
  loadProfileItem,
  saveProfileTitle,
  loadProfileTitle,
  profileFilterName,
  profileSaveFailedMessage,
  profileReadFailedMessage,
  profileTooLargeMessage,
  profileNotJsonMessage,
  profileNotAnObjectMessage,
  profileMissingMessage,
  profileWrongValueMessage,
  profileUnknownKeyMessage,
  profileDuplicateKeyMessage,
  profileNotAFileMessage,
  profileTooDeepMessage,
  profileSaveNotAFileMessage,
  profileSaveReadOnlyMessage,
  // What a field of a profile must be, for the messages' {expected}.
  expectOneOf,
  expectWholeNumber,
  expectBoth,
  expectFromTo,
  expectStringOrNull,
  expectObject,
  expectEachKeyOnce,
  expectLevels,
  // What makes a profile's text not JSON, one per protocol::SyntaxFault in its
  // order, for the not-JSON message's {found}; they name their parts {found}
  // (the character or word found, shown) and {escape}.
  syntaxEmpty,
  syntaxUtf16,
  syntaxNotUtf8,
  syntaxUnexpectedEnd,
  syntaxUnclosedString,
  syntaxUnexpectedCharacter,
  syntaxTrailingComma,
  syntaxMissingComma,
  syntaxMissingColon,
  syntaxMissingValue,
  syntaxKeyNotAString,
  syntaxSingleQuotes,
  syntaxControlCharacter,
  syntaxBadEscape,
  syntaxBadNumber,
  syntaxNumberTooLarge,
  syntaxBadLiteral,
  syntaxComment,
  syntaxTextAfterDocument,
  kEnd  // not a text: one past the last
};
inline constexpr int kPairedTextCount = static_cast<int>(TextId::kEnd) - 1;

std::string_view pairedText(TextId id, std::uint8_t language);

// The paired text in the language in force now.
inline std::string_view text(TextId id) { return pairedText(id, uiLanguage); }

// Same in both languages.
inline constexpr std::string_view kFailedToSetParameters = "Failed to set parameters！";
inline constexpr std::string_view kMessageBoxTitle = "信息：";

}  // namespace texts
