// docs/guide.md quotes the window's messages so that a technician can look up the
// box in front of him: a text changed in the program must change there too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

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
        TextId::profileTooDeepMessage, TextId::profileSaveNotAFileMessage})
    for (int language : {0, 1})
      messages.push_back(asTableCell(texts::pairedText(id, static_cast<std::uint8_t>(language))));
  // Each part (Chinese, then English) has its own table holding both languages.
  for (const std::string& cell : messages) EXPECT_GE(occurrences(text, cell), 2u) << cell;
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
