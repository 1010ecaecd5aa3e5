// A profile's JSON fault as both clients word it: wholly in the chosen
// language, with the file, the place and what was found as the text has them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <variant>

#include "cli/profile_wording.h"
#include "protocol/profile.h"
#include "ui/texts/profile_messages.h"

namespace {

using protocol::SyntaxFault;

// One text for each fault.
const char* const kFaultyTexts[] = {
    "  ",                                    // Empty
    "\xFF\xFE{\0",                           // Utf16 (the NUL ends it: the mark is enough)
    "{\"firmware\": \"\xFF\"}",              // NotUtf8
    "{\"schema\": \"mms-profile/1\"",        // UnexpectedEnd
    "{\"schema\": \"mms-profile/1}",         // UnclosedString
    "{\"schema\" = 1}",                      // MissingColon
    "{\"a\": [1,]}",                         // TrailingComma
    "{\"a\": 1 \"b\": 2}",                   // MissingComma
    "{\"a\": }",                             // MissingValue
    "{schema: 1}",                           // KeyNotAString
    "{'schema': 1}",                         // SingleQuotes
    "{\"a\": \"x\ny\"}",                     // ControlCharacter
    "{\"a\": \"C:\\qemu\"}",                 // BadEscape
    "{\"a\": 0500}",                         // BadNumber
    "{\"a\": 1e400}",                        // NumberTooLarge
    "{\"a\": True}",                         // BadLiteral
    "{} // done",                            // Comment
    "{} {}",                                 // TextAfterDocument
    "{\"a\": 1， \"b\": 2}",                 // UnexpectedCharacter (a full-width comma)
};

protocol::ProfileError errorOf(const std::string& text) {
  const auto read = protocol::readProfile(text);
  if (const auto* error = std::get_if<protocol::ProfileError>(&read)) return *error;
  ADD_FAILURE() << "accepted: " << text;
  return {};
}

struct Worded {
  protocol::ProfileError error;
  std::string mmsctl, window;
};

std::vector<Worded> everyFault(cli::Lang lang) {
  std::vector<Worded> all;
  for (const char* text : kFaultyTexts) {
    const auto error = errorOf(text);
    all.push_back({error, cli::describeProfileError(error, "unit.json", lang),
                   texts::profileErrorMessage(error, "unit.json", lang == cli::Lang::English ? 1 : 0)});
  }
  return all;
}

// The message without the file's name and the found text, as each client shows it.
std::string withoutNames(std::string message, const std::string& found) {
  for (const std::string& name : {std::string("unit.json"), found}) {
    if (name.empty()) continue;
    for (auto at = message.find(name); at != std::string::npos; at = message.find(name)) message.erase(at, name.size());
  }
  return message;
}

}  // namespace

TEST(ProfileWording, EveryJsonFaultHasItsTextsInBothClients) {
  std::set<SyntaxFault> seen;
  for (const Worded& w : everyFault(cli::Lang::English)) {
    seen.insert(w.error.syntax);
    EXPECT_FALSE(w.mmsctl.empty());
    EXPECT_TRUE(w.window.starts_with("Not loaded: unit.json is not a parameter file (line ")) << w.window;
    EXPECT_FALSE(w.window.ends_with(": )")) << "no text for fault " << static_cast<int>(w.error.syntax);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(SyntaxFault::kCount) - 1) << "a faulty text for every fault";
}

TEST(ProfileWording, ChineseCarriesNoEnglishAndEnglishNoChinese) {
  // What may stay as written: names of JSON and of encodings, its literals, escapes and code points.
  const std::regex allowed(R"(JSON|UTF-8|UTF-16|true|false|null|\\u[0-9A-F]{4}|U\+[0-9A-F]{4})");
  const std::regex letter("[A-Za-z]");
  for (const Worded& w : everyFault(cli::Lang::Chinese)) {
    for (const std::string& message : {w.mmsctl, w.window}) {
      SCOPED_TRACE(message);
      const std::string rest = std::regex_replace(withoutNames(message, w.error.found), allowed, "");
      EXPECT_FALSE(std::regex_search(rest, letter)) << rest;
      EXPECT_NE(message.find("unit.json"), std::string::npos);
    }
  }
  for (const Worded& w : everyFault(cli::Lang::English)) {
    for (const std::string& message : {w.mmsctl, w.window}) {
      SCOPED_TRACE(message);
      for (const char c : withoutNames(message, w.error.found))
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "a character that is not English";
    }
  }
}

TEST(ProfileWording, SaysWhereTheFaultIsAndWhatToDo) {
  struct Case {
    std::string text;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"{\n  \"poll_ms\": 100,\n}", "unit.json: line 2, column 17: a comma before '}'; remove it",
       "unit.json：第2行第17列：'}'前多了逗号，请删去"},
      {"{\"a\": 1\n \"b\": 2}", "unit.json: line 1, column 8: a comma is missing here; add one",
       "unit.json：第1行第8列：此处缺少逗号，请补上"},
      {"{\"a\": \"x\ty\"}", "unit.json: line 1, column 9: a control character (U+0009) inside a string; end the string "
                           "before it, or write it as \\u0009",
       "unit.json：第1行第9列：字符串中有控制字符U+0009；请在它之前结束字符串，或写作\\u0009"},
      {"\xFF\xFE{", "unit.json: the file is UTF-16 text; save it as UTF-8", "unit.json：文件是UTF-16编码；请另存为UTF-8"},
      // A field's fault as before.
      {"{\"schema\": 7}", "unit.json: schema: expected \"mms-profile/1\" (7)", "unit.json：schema：应为\"mms-profile/1\" (7)"},
      // A key of the file's that holds an escape sequence reaches no terminal raw.
      {"{\"schema\": \"mms-profile/1\", \"\\u001b[2Jx\": 1}",
       "unit.json: \\x1b[2Jx: expected one of \"schema\", \"firmware\", \"ports\", \"timeout_ms\", \"poll_ms\" "
       "(\\x1b[2Jx)",
       "unit.json：\\x1b[2Jx：应为以下之一：\"schema\", \"firmware\", \"ports\", \"timeout_ms\", \"poll_ms\" (\\x1b[2Jx)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto error = errorOf(c.text);
    EXPECT_EQ(cli::describeProfileError(error, "unit.json", cli::Lang::English), c.english);
    EXPECT_EQ(cli::describeProfileError(error, "unit.json", cli::Lang::Chinese), c.chinese);
  }
}
