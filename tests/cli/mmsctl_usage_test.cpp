// mmsctl as a new user meets it: help, usage errors in the chosen language,
// --quiet, and the results scripts read (JSON shapes, set's "nothing to change").
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mmsctl_fixture.h"
#include "platform/terminal_text.h"

using namespace mmsctl_tests;
using Json = nlohmann::json;

namespace {

struct UsageCase {
  std::vector<std::string> args;
  int exit;
  bool onStdout;                    // where the text goes
  std::vector<std::string> english;  // words that must appear
  std::vector<std::string> chinese;
};

const UsageCase kUsage[] = {
    {{"help"}, 0, true, {"Commands:", "apply", "Exit status:", "130", "--quiet"}, {"命令：", "apply", "退出状态：", "130"}},
    {{}, 2, false, {"Commands:", "show"}, {"命令：", "show"}},
    {{"help", "set"},
     0,
     true,
     {"Usage: mmsctl set --port PORT KEY=VALUE", "COM1.parity ... COM5.parity", "230400", "none, odd, even",
      "reply timeout, ms: 0 - 10000", "Examples:"},
     {"用法：mmsctl set --port PORT KEY=VALUE", "230400", "超时时间，毫秒：0 - 10000", "示例："}},
    {{"apply", "--help"}, 0, true, {"--dry-run", "--port PORT"}, {"--dry-run", "只比较"}},
    {{"version"}, 2, false, {"unknown command version", "did you mean --version?"}, {"未知的命令version", "--version"}},
    {{"shwo"}, 2, false, {"unknown command shwo", "did you mean show?"}, {"未知的命令shwo", "是否想用show"}},
    {{"show"}, 2, false, {"show needs --port PORT", "mmsctl ports", "mmsctl help show"}, {"show需要--port PORT", "mmsctl ports"}},
    {{"show", "-p", "tty1"}, 2, false, {"unknown option -p", "did you mean --port?"}, {"未知的选项-p", "--port"}},
    {{"ports", "--dry-run"}, 2, false, {"ports does not take --dry-run"}, {"ports不接受--dry-run"}},
    {{"save", "--port", "x"}, 2, false, {"save needs a FILE"}, {"save需要FILE"}},
    {{"show", "--port", "a", "--port", "b"}, 2, false, {"show takes one --port"}, {"show只接受一个--port"}},
    {{"show", "--port"}, 2, false, {"--port needs a value"}, {"--port需要一个值"}},
    {{"set", "--port", "x", "COM4.baud=19200", "COM4.baud=9600"}, 2, false, {"COM4.baud is given twice"}, {"COM4.baud给了两次"}},
    {{"set", "--port", "x", "COM4.baud=19201"}, 2, false, {"COM4.baud: 19201 is not one of 1200"}, {"COM4.baud：19201不是以下之一：1200"}},
    {{"set", "--port", "x", "timeout=20000"}, 2, false, {"a whole number from 0 to 10000"}, {"0到10000的整数"}},
    {{"set", "--port", "x", "COM9.baud=9600"}, 2, false, {"unknown key COM9.baud"}, {"未知的键COM9.baud"}},
    {{"set", "--port", "x", "baud"}, 2, false, {"not KEY=VALUE: baud"}, {"不是KEY=VALUE：baud"}},
    {{"-V"}, 0, true, {"mmsctl 1.0.0 ("}, {"mmsctl 1.0.0 ("}},
    {{"diff", "a.json"}, 2, false, {"diff compares two sources"}, {"diff比较两个来源"}},
    {{"history", "--last", "0"}, 2, false, {"--last takes a whole number from 1, not 0"}, {"--last应为从1起的整数"}},
    {{"show", "--port", "x", "--record", "h.jsonl", "--no-record"}, 2, false, {"--record and --no-record exclude each other"},
     {"--record和--no-record不能同时使用"}},
    {{"help", "history"}, 0, true, {"--last N", "oldest first"}, {"--last N", "按时间先后"}},
    {{"help", "station"}, 0, true, {"Usage: mmsctl station --port PORT", "--count N", "Examples:"}, {"用法：mmsctl station", "--count N", "示例："}},
    {{"station", "--port", "x", "f.json", "--count", "0"}, 2, false, {"--count takes a whole number from 1, not 0"}, {"--count应为从1起的整数"}},
    {{"station", "--port", "x", "f.json", "--count=2x"}, 2, false, {"--count takes a whole number from 1", "not 2x"}, {"不能是2x"}},
    {{"station", "--port", "x", "f.json", "--count", "-3"}, 2, false, {"not -3"}, {"不能是-3"}},
    {{"station", "--port", "x", "f.json", "--count", "99999999999"}, 2, false, {"not 99999999999"}, {"不能是99999999999"}},
    {{"station", "--port", "x", "f.json", "--count"}, 2, false, {"--count needs a value"}, {"--count需要一个值"}},
    {{"station", "--port", "x"}, 2, false, {"station needs a FILE"}, {"station需要FILE"}},
    {{"station", "x.json"}, 2, false, {"station needs --port PORT"}, {"station需要--port PORT"}},
    {{"apply", "--port", "x", "f.json", "--count", "2"}, 2, false, {"apply does not take --count"}, {"apply不接受--count"}},
    {{"station", "--port", "x", "f.json", "--dry-run"}, 2, false, {"station does not take --dry-run"}, {"station不接受--dry-run"}},
};

// What is left of a Chinese message once the names it may carry as written
// are taken out: command and option names, keys, values, the program's name.
std::string withoutNames(std::string text, const std::vector<std::string>& args) {
  static const std::regex names(
      R"(--[a-z-]+|-[a-zA-Z]\b|\bmmsctl\b|COM[1-9]\.(baud|parity)|\b(timeout|poll|ports|show|set|save|apply|station|help)\b|)"
      R"(KEY=VALUE|\bPORT\b|\bFILE\b|\bnone\b|\bodd\b|\beven\b)");
  text = std::regex_replace(text, names, "");
  // What the user typed, a KEY=VALUE's parts too.
  std::vector<std::string> typed;
  for (const auto& a : args) {
    typed.push_back(a);
    if (const auto eq = a.find('='); eq != std::string::npos) typed.insert(typed.end(), {a.substr(0, eq), a.substr(eq + 1)});
  }
  for (const auto& a : typed) {
    for (std::size_t at; a.size() > 1 && (at = text.find(a)) != std::string::npos;) text.erase(at, a.size());
  }
  return text;
}

}  // namespace

TEST(MmsctlUsage, EachCommandLineGetsItsExitStatusAndWordsInEitherLanguage) {
  for (const UsageCase& c : kUsage) {
    for (const char* lang : {"en", "zh"}) {
      std::vector<std::string> args = c.args;
      if (!args.empty()) args.insert(args.begin(), {"--lang", lang});
      const bool zh = std::string(lang) == "zh";
      if (args.empty() && zh) continue;  // no arguments at all has no --lang: the environment's language
      SCOPED_TRACE(::testing::PrintToString(args));
      const Result r = run(args);
      EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
      const std::string& said = c.onStdout ? r.out : r.err;
      EXPECT_EQ((c.onStdout ? r.err : r.out), "") << "the other stream stays empty";
      for (const auto& word : zh ? c.chinese : c.english) EXPECT_NE(said.find(word), std::string::npos) << word << "\n" << said;
      // Usage lines name the program without its folder.
      EXPECT_EQ(said.find(MMSCTL_PATH), std::string::npos) << said;
      if (zh && c.exit == 2) {
        const std::string rest = withoutNames(said, c.args);
        EXPECT_FALSE(std::regex_search(rest, std::regex("[A-Za-z]{2,}"))) << "English in a Chinese message: " << said
                                                                             << "\nleft: " << rest;
      }
    }
  }
}

// A device server is named where a port is: the help says so wherever --port is taken.
TEST(MmsctlUsage, EveryPageThatTakesAPortNamesTheDeviceServerForms) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    for (const std::vector<std::string>& page :
         {std::vector<std::string>{"help"}, {"help", "show"}, {"help", "set"}, {"help", "save"}, {"help", "apply"},
          {"help", "diff"}, {"help", "history"}, {"help", "station"}}) {
      std::vector<std::string> args{"--lang", lang};
      args.insert(args.end(), page.begin(), page.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      const Result r = run(args);
      ASSERT_EQ(r.exit, 0) << r.err;
      for (const char* form : {"rfc2217://", "socket://"})
        EXPECT_NE(r.out.find(std::string(form) + (zh ? "主机:端口" : "HOST:PORT")), std::string::npos) << form << "\n"
                                                                                                     << r.out;
    }
  }
}

TEST(MmsctlUsage, TheHelpListsEveryExitStatusOnceInEitherLanguage) {
  for (const char* lang : {"en", "zh"}) {
    const Result r = run({"--lang", lang, "help"});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<std::string> statuses;
    const std::regex row(R"(^  (\d+) +\S)");
    std::istringstream lines(r.out.substr(r.out.find(std::string(lang) == "en" ? "Exit status:" : "退出状态：")));
    for (std::string line; std::getline(lines, line);) {
      if (std::smatch m; std::regex_search(line, m, row)) statuses.push_back(m[1]);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "130"})) << lang << "\n" << r.out;
  }
}

TEST_F(MmsctlTest, QuietSilencesProgressAndNotesButNeverAnError) {
  instrument->setMode(sim::Mode::Silent);
  const Result silent = run({"--quiet", "show", "--port", port(), "--lang", "en"});
  EXPECT_EQ(silent.exit, 1);
  EXPECT_NE(silent.err.find(port() + ": the instrument does not answer"), std::string::npos) << silent.err;
  EXPECT_NE(silent.err.find("short its setup terminal until all three lights are on"), std::string::npos) << silent.err;
  EXPECT_EQ(silent.out, "");

  instrument->setMode(sim::Mode::Normal);
  const Result saved = run({"--quiet", "save", "--port", port(), (dir / "unit.json").string()});
  EXPECT_EQ(saved.exit, 0) << saved.err;
  EXPECT_EQ(saved.err, "") << "a note under --quiet";
}

TEST_F(MmsctlTest, AMissingPortSaysWhereToFindThePortsInEitherLanguage) {
  const Result en = run({"show", "--port", port("nothing-here"), "--lang", "en"});
  EXPECT_EQ(en.exit, 3);
  EXPECT_EQ(en.err, port("nothing-here") + ": no such port; 'mmsctl ports' lists the serial ports\n");
  const Result zh = run({"show", "--port", port("nothing-here"), "--lang", "zh"});
  EXPECT_EQ(zh.exit, 3);
  EXPECT_EQ(zh.err, port("nothing-here") + "：没有这个串口；“mmsctl ports”可列出串口\n");
}

namespace {

// The one result shape of set and apply: an array, one object per port, with
// exactly these members; values numbers where a profile has numbers.
void expectResultShape(const nlohmann::ordered_json& results, std::size_t ports) {
  ASSERT_TRUE(results.is_array()) << results;
  ASSERT_EQ(results.size(), ports) << results;
  for (const auto& r : results) {
    ASSERT_TRUE(r.is_object()) << r;
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"port", "status", "exit", "reason", "firmware", "changes"})) << r;
    EXPECT_TRUE(r["port"].is_string());
    EXPECT_TRUE(r["exit"].is_number_integer());
    EXPECT_TRUE(r["reason"].is_null() || r["reason"].is_string());
    EXPECT_TRUE(r["firmware"].is_null() || r["firmware"].is_string());
    static const std::vector<std::string> statuses{"written", "unchanged", "would-change", "differs", "failed", "interrupted"};
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), r["status"].get<std::string>()), statuses.end()) << r;
    EXPECT_EQ(r["exit"] == 0, r["reason"].is_null()) << "a reason for every failure, none for success: " << r;
    ASSERT_TRUE(r["changes"].is_array());
    for (const auto& c : r["changes"]) {
      const std::string key = c["key"];
      const bool text = key.find(".parity") != std::string::npos;
      for (const char* end : {"from", "to"})
        EXPECT_TRUE(c[end].is_null() || (text ? c[end].is_string() : c[end].is_number_integer())) << c;
    }
  }
}

}  // namespace

TEST_F(MmsctlTest, SetAndApplyGiveOneJsonShapeWithNumbersAsNumbers) {
  // nlohmann's ordered members, so that the order check above means what it says.
  const auto parse = [](const std::string& text) { return nlohmann::ordered_json::parse(text); };
  const Result set = run({"set", "--port", port(), "COM4.baud=19200", "COM4.parity=even", "timeout=1500", "--json"});
  EXPECT_EQ(set.exit, 0) << set.err;
  const Json written = Json::parse(set.out);
  expectResultShape(parse(set.out), 1);
  EXPECT_EQ(written[0]["status"], "written");
  EXPECT_EQ(written[0]["firmware"], "MMS-V1.23");
  EXPECT_EQ(written[0]["changes"],
            Json::parse(R"([{"key":"COM4.baud","from":9600,"to":19200},{"key":"COM4.parity","from":"none","to":"even"},)"
                        R"({"key":"timeout","from":500,"to":1500}])"));

  const auto profile = write("p.json", kDefaultProfile);
  const Result dry = run({"apply", "--port", port(), profile.string(), "--dry-run", "--json"});
  EXPECT_EQ(dry.exit, 0) << dry.err;
  expectResultShape(parse(dry.out), 1);
  EXPECT_EQ(Json::parse(dry.out)[0]["status"], "would-change");

  sim::InstrumentSim* silent = addInstrument("ttyB");
  silent->setMode(sim::Mode::Silent);
  const Result two = run({"apply", "--port", port(), "--port", port("ttyB"), profile.string(), "--json", "--lang", "zh"});
  EXPECT_EQ(two.exit, 1) << two.err;
  expectResultShape(parse(two.out), 2);
  const Json results = Json::parse(two.out);
  EXPECT_EQ(results[0]["status"], "written");
  EXPECT_EQ(results[1]["status"], "failed");
  EXPECT_EQ(results[1]["exit"], 1);
  EXPECT_TRUE(results[1]["firmware"].is_null());
  EXPECT_NE(results[1]["reason"].get<std::string>().find("仪表无应答"), std::string::npos) << results[1];
}

TEST_F(MmsctlTest, ASetThatChangesNothingSaysSoAndWritesNothing) {
  const Result r = run({"set", "--port", port(), "COM1.baud=9600", "poll=100", "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, port() + ": already as wanted, nothing written\n");
  for (const auto& command : instrument->commands()) EXPECT_EQ(command.find("=9600,"), std::string::npos) << "a write was sent";

  const Result json = run({"set", "--port", port(), "COM1.baud=9600", "--json"});
  EXPECT_EQ(Json::parse(json.out)[0]["status"], "unchanged");
}

TEST_F(MmsctlTest, TheChineseTableIsAlignedByDisplayWidth) {
  const Result r = run({"show", "--port", port(), "--lang", "zh"});
  ASSERT_EQ(r.exit, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);  // the version
  std::vector<std::size_t> bauds;
  for (int row = 0; row < 6 && std::getline(lines, line); ++row) {
    // Where the third column starts, in terminal columns: the heading's word or the value.
    const std::size_t at = row == 0 ? line.find("波特率") : line.find("9600");
    ASSERT_NE(at, std::string::npos) << line;
    bauds.push_back(platform::displayWidth(line.substr(0, at)));
  }
  EXPECT_EQ(bauds, std::vector<std::size_t>(6, bauds[0])) << r.out;
}
