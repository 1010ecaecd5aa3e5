// docs/guide.md quotes the messages of the window and of mmsctl so that a
// technician can look up the one in front of him: a text changed in the program
// must change there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "cli/profile_wording.h"
#include "ui/texts/texts.h"

namespace {

using texts::TextId;

std::string guide() {
  std::ifstream in(MMS_GUIDE_PATH);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// As the guide's tables write a message: line ends as <br>, the blanks that end
// the first line of the connect failures dropped, the port number as n.
std::string asTableCell(std::string_view message) {
  std::string cell;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = message.find("\r\n", from);
    std::string line(
        message.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    line.erase(line.find_last_not_of(' ') + 1);
    cell += line;
    if (end == std::string_view::npos) break;
    cell += "<br>";
    from = end + 2;
  }
  if (const auto at = cell.find("%d"); at != std::string::npos) cell.replace(at, 2, "n");
  return "| " + cell + " |";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Guide, QuotesEveryMessageInBothLanguagesInBothParts) {
  const std::string text = guide();
  ASSERT_FALSE(text.empty()) << "cannot read " << MMS_GUIDE_PATH;
  std::vector<std::string> messages{asTableCell(texts::kFailedToSetParameters)};
  for (TextId id :
       {TextId::reopenFailedMessage, TextId::portChangeFailedMessage, TextId::connectFailedInstrumentMessage,
        TextId::connectFailedPortMessage, TextId::noBaudMessage, TextId::noParityMessage,
        TextId::badTimeoutMessage, TextId::badPollMessage, TextId::profileSaveFailedMessage,
        TextId::profileReadFailedMessage, TextId::profileTooLargeMessage, TextId::profileNotJsonMessage,
        TextId::profileNotAnObjectMessage, TextId::profileMissingMessage, TextId::profileWrongValueMessage,
        TextId::profileUnknownKeyMessage, TextId::profileDuplicateKeyMessage, TextId::profileNotAFileMessage,
        TextId::profileTooDeepMessage, TextId::profileSaveNotAFileMessage, TextId::profileSaveReadOnlyMessage})
    for (int language : {0, 1})
      messages.push_back(asTableCell(texts::pairedText(id, static_cast<std::uint8_t>(language))));
  // Each part (Chinese, then English) has its own table holding both languages.
  for (const std::string& cell : messages) EXPECT_GE(occurrences(text, cell), 2u) << cell;
}

// Each part (Chinese, then English) has its own tables, each holding both languages.
void expectInBothParts(const std::string& text, const std::string& cell) {
  const std::size_t chinese = text.find("\n## 中文\n"), english = text.find("\n## English\n");
  ASSERT_TRUE(chinese != std::string::npos && english != std::string::npos && chinese < english)
      << "the guide has lost its parts ## 中文 and ## English";
  EXPECT_NE(text.substr(chinese, english - chinese).find(cell), std::string::npos) << "中文 part lacks " << cell;
  EXPECT_NE(text.find(cell, english), std::string::npos) << "English part lacks " << cell;
}

// As the guide's tables write an mmsctl message: a backslash doubled, so that
// Markdown shows it as the program prints it.
std::string asMarkdownCell(std::string_view message) {
  std::string cell = "| ";
  for (char c : message) {
    if (c == '\\' || c == '|') cell += '\\';
    cell += c;
  }
  return cell + " |";
}

using cli::Msg;

// mmsctl's words that never stand alone as a message: the guide explains
// them with the messages they are part of.
struct Fragment {
  Msg id;
  std::string_view why;
};
constexpr Fragment kFragments[] = {
    {Msg::folderOrDevice, "the {why} of savedNot"},
    {Msg::heldBy, "the {holder} of portInUse"},
    {Msg::expectOneOf, "an {expected} of badValue and of a profile's field"},
    {Msg::expectWholeNumber, "an {expected}"},
    {Msg::expectBoth, "an {expected}"},
    {Msg::expectFromTo, "an {expected}"},
    {Msg::expectStringOrNull, "an {expected}"},
    {Msg::expectObject, "an {expected}"},
    {Msg::expectEachKeyOnce, "an {expected}"},
    {Msg::expectLevels, "an {expected}"},
    {Msg::didYouMean, "ends unknownCommand and unknownOption"},
    {Msg::resultWritten, "a word of a history line"},
    {Msg::resultDiffers, "a word of a history line"},
    {Msg::resultFailed, "a word of a history line"},
    {Msg::causeNotFound, "a {why}"},
    {Msg::causeNoPermission, "a {why}"},
    {Msg::causeInUse, "a {why}"},
    {Msg::causeNoSpace, "a {why}"},
    {Msg::causeReadOnly, "a {why}"},
    {Msg::causeGone, "a {why}"},
    {Msg::version, "a heading of show"},
    {Msg::portColumn, "a heading of show"},
    {Msg::roleColumn, "a heading of show"},
    {Msg::baud, "a heading of show"},
    {Msg::parity, "a heading of show"},
    {Msg::timeout, "a heading of show"},
    {Msg::poll, "a heading of show"},
    {Msg::slave, "a word of show's table"},
    {Msg::master, "a word of show's table"},
    {Msg::stateWaiting, "a progress word"},
    {Msg::stateDone, "a progress word"},
    {Msg::stateFailed, "a progress word"},
    {Msg::stepSetup, "a progress word and the {step} of noAnswer"},
    {Msg::stepVersion, "a progress word and a {step}"},
    {Msg::stepQuery, "a progress word and a {step}"},
    {Msg::stepWrite, "a progress word and a {step}"},
    {Msg::stepWorking, "a progress word and a {step}"},
    {Msg::unitWritten, "a {result} of a station's line"},
    {Msg::unitUnchanged, "a {result} of a station's line"},
    {Msg::unitDiffers, "a {result} of a station's line"},
    {Msg::stateWaitingUnit, "a station's progress word"},
    {Msg::stateNoPort, "a station's progress word"},
    {Msg::stateInUse, "a station's progress word"},
    {Msg::stateUnitStep, "a station's progress word"},
    {Msg::stateUnitLeaving, "a station's progress word"},
    {Msg::showCommand, "a {show} of an advice"},
    {Msg::showAfterStation, "a {show} of an advice"},
};

bool isFragment(Msg id) {
  return std::any_of(std::begin(kFragments), std::end(kFragments), [id](const Fragment& f) { return f.id == id; });
}

// Every message mmsctl has, also one added later: each needs its row in both parts.
TEST(Guide, QuotesEveryMmsctlMessageInBothLanguagesInBothParts) {
  const std::string text = guide();
  ASSERT_FALSE(text.empty()) << "cannot read " << MMS_GUIDE_PATH;
  for (int i = 0; i < static_cast<int>(Msg::kCount); ++i) {
    const auto id = static_cast<Msg>(i);
    if (isFragment(id)) continue;
    for (cli::Lang lang : {cli::Lang::English, cli::Lang::Chinese}) {
      const std::string_view message = cli::text(id, lang);
      // A session's messages come first in Msg; each is shown after its port.
      expectInBothParts(text, asMarkdownCell(id < Msg::written ? cli::portLine("{port}", message, lang)
                                                                : std::string(message)));
    }
  }
}

TEST(Guide, QuotesEveryProfileRefusalOfMmsctlInBothLanguagesInBothParts) {
  const std::string text = guide();
  ASSERT_FALSE(text.empty()) << "cannot read " << MMS_GUIDE_PATH;
  for (cli::Lang lang : {cli::Lang::English, cli::Lang::Chinese}) {
    const std::vector<std::string_view> texts = cli::profileWordingTexts(lang);
    ASSERT_FALSE(texts.empty());
    for (std::string_view wording : texts) expectInBothParts(text, asMarkdownCell(wording));
  }
}

TEST(Guide, EveryPictureItShowsExists) {
  const std::string text = guide();
  ASSERT_FALSE(text.empty()) << "cannot read " << MMS_GUIDE_PATH;
  const std::filesystem::path folder = std::filesystem::path(MMS_GUIDE_PATH).parent_path();
  const std::regex picture(R"(!\[[^\]]*\]\(([^)]+)\))");
  int pictures = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), picture); it != std::sregex_iterator();
       ++it) {
    ++pictures;
    EXPECT_TRUE(std::filesystem::exists(folder / (*it)[1].str()))
        << (*it)[1].str() << ": run scripts/screenshots.sh";
  }
  EXPECT_GT(pictures, 0);
}

}  // namespace
