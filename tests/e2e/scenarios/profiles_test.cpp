// Profiles in the window: saved from the four-master page through the system
// menu and the system's file dialog, loaded into both pages without a byte on
// the line, refused whole with one message, and opened with the program.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sha256.h"
#include "scenario_fixture.h"
#include "ui/form/control_ids.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kSaveCommand = 0x0110;
constexpr int kLoadCommand = 0x0120;
constexpr int kFileNameBox = 1148;
constexpr int kOk = 1;

// The instrument's set, and the same set as a profile with its version.
const std::vector<std::string> kDistinctFields{"19200", "odd", "38400",  "even", "57600", "odd",
                                               "115200", "even", "230400", "odd", "1500", "250"};

std::string profileText(const std::string& com4Baud, int timeout, const std::string& firmware = "MMS-V1.23") {
  return "{\n"
         "  \"schema\": \"mms-profile/1\",\n"
         "  \"firmware\": \"" + firmware + "\",\n"
         "  \"ports\": {\n"
         "    \"COM1\": {\"baud\": 19200, \"parity\": \"odd\"},\n"
         "    \"COM2\": {\"baud\": 38400, \"parity\": \"even\"},\n"
         "    \"COM3\": {\"baud\": 57600, \"parity\": \"odd\"},\n"
         "    \"COM4\": {\"baud\": " + com4Baud + ", \"parity\": \"even\"},\n"
         "    \"COM5\": {\"baud\": 230400, \"parity\": \"odd\"}\n"
         "  },\n"
         "  \"timeout_ms\": " + std::to_string(timeout) + ",\n"
         "  \"poll_ms\": 250\n"
         "}\n";
}

int listId(int pageBase, int field) {
  const int port = field / 2 + 1;
  return field % 2 == 0 ? baudListId(pageBase, port) : parityListId(pageBase, port);
}

// What both pages show: the four-master page's ten lists, the two-master
// page's six, and the four time boxes.
struct Pages {
  std::array<int, 10> four{};
  std::array<int, 6> two{};
  std::array<std::string, 4> times;
  bool operator==(const Pages&) const = default;
};

void PrintTo(const Pages& p, std::ostream* out) {
  for (int i : p.four) *out << i << ' ';
  *out << "| ";
  for (int i : p.two) *out << i << ' ';
  for (const auto& t : p.times) *out << "| " << ::testing::PrintToString(t) << ' ';
}

// The selections and texts of kDistinctFields with COM4 at 115200 and the given times.
Pages distinctPages(const std::string& timeout, const std::string& poll) {
  return {{4, 1, 5, 2, 6, 1, 7, 2, 8, 1}, {4, 1, 5, 2, 6, 1}, {timeout, poll, timeout, poll}};
}

class ProfilesTest : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    if (HasFatalFailure()) return;
    dir = fs::temp_directory_path() / ("mms-profiles-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    Scenario::TearDown();
    fs::remove_all(dir);
  }

  Pages pages() {
    Pages p;
    for (int f = 0; f < 10; ++f) p.four[f] = driver->comboSelection(listId(kFourMasterBase, f));
    for (int f = 0; f < 6; ++f) p.two[f] = driver->comboSelection(listId(kTwoMasterBase, f));
    p.times = {driver->text(超时时间编辑框), driver->text(轮询间隔编辑框), driver->text(超时时间编辑框1),
               driver->text(轮询间隔编辑框1)};
    return p;
  }

  void connect() {
    sim->setParameters(kDistinctFields);
    ASSERT_TRUE(driver->click(连接按钮));
    ASSERT_TRUE(eventually([&] { return driver->text(连接按钮) == "断开" && driver->enabled(读取按钮); }, 8s));
    ASSERT_FALSE(driver->messageBoxPresent()) << driver->waitMessageBox(0ms).value_or("");
  }

  // Chooses a system-menu item and goes through its file dialog with this file.
  void throughDialog(int command, const std::string& title, const fs::path& file) {
    ASSERT_TRUE(driver->systemCommand(command));
    ASSERT_TRUE(driver->waitDialog(title, 10s)) << "no dialog titled " << title;
    ASSERT_TRUE(driver->dialogSetText(title, kFileNameBox, toWinePath(file.string()))) << driver->lastError();
    ASSERT_TRUE(driver->dialogClick(title, kOk)) << driver->lastError();
    ASSERT_TRUE(eventually([&] { return !driver->waitDialog(title, 0ms); }, 10s)) << "the dialog stayed open";
  }

  static std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

  fs::path dir;
};

TEST_F(ProfilesTest, SaveWritesTheFourMasterPageAndTheVersionAsAProfile) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(connect());
  // An edit not yet written goes into the file as the page shows it.
  ASSERT_TRUE(driver->pick(COM4波特率组合框, 4));  // 19200
  ASSERT_TRUE(driver->setText(超时时间编辑框, "700"));
  sim->clearRecord();

  const fs::path file = dir / "旧表 unit.json";
  ASSERT_NO_FATAL_FAILURE(throughDialog(kSaveCommand, "保存参数", file));
  ASSERT_TRUE(eventually([&] { return fs::exists(file); }, 5s));
  EXPECT_EQ(contentOf(file), profileText("19200", 700));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "a temporary file was left beside the profile";
  EXPECT_FALSE(driver->messageBoxPresent()) << driver->waitMessageBox(0ms).value_or("");
  EXPECT_TRUE(sim->received().empty()) << "saving sent " << sim->received();

  // Saved beside a stale temporary name that points at someone else's file.
  const fs::path second = dir / "second.json";
  const fs::path victim = dir / "victim.txt";
  write(victim, "someone else's\n");
  fs::create_symlink(victim, dir / "second.json.partial");
  ASSERT_TRUE(driver->setText(超时时间编辑框, "800"));
  ASSERT_NO_FATAL_FAILURE(throughDialog(kSaveCommand, "保存参数", second));
  ASSERT_TRUE(eventually([&] { return contentOf(second) == profileText("19200", 800); }, 5s)) << contentOf(second);
  EXPECT_EQ(contentOf(victim), "someone else's\n");
  EXPECT_TRUE(fs::is_symlink(dir / "second.json.partial"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 4) << "a temporary file was left beside the profile";
}

// A file made read-only is not replaced, though the folder would allow it:
// the window says so in its own words and the file stays as it was.
TEST_F(ProfilesTest, SaveOverAReadOnlyFileIsRefusedAndLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(connect());
  const fs::path file = dir / "locked.json";
  write(file, "kept as it is\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(driver->systemCommand(kSaveCommand));
  ASSERT_TRUE(driver->waitDialog("保存参数", 10s));
  ASSERT_TRUE(driver->dialogSetText("保存参数", kFileNameBox, toWinePath(file.string()))) << driver->lastError();
  ASSERT_TRUE(driver->dialogClick("保存参数", kOk)) << driver->lastError();
  // The dialog asks whether to replace the file that exists: yes.
  constexpr int kYes = 6;
  ASSERT_TRUE(eventually([&] { return driver->dialogClick("保存参数", kYes); }, 10s)) << driver->lastError();
  const auto message = driver->waitMessageBox(10s);
  ASSERT_TRUE(message.has_value()) << "no message for a read-only file";
  EXPECT_EQ(*message, "未保存：locked.json是只读文件，请取消其只读属性或另选一个文件名");
  ASSERT_TRUE(driver->closeMessageBox());
  EXPECT_EQ(contentOf(file), "kept as it is\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "a temporary file was left beside the profile";
  EXPECT_TRUE(driver->enabled(读取按钮)) << "the window is usable again";
}

TEST_F(ProfilesTest, SaveOfAPageThatCouldNotBeWrittenIsRefusedAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // Nothing read yet: no list has a selection.
  ASSERT_TRUE(driver->systemCommand(kSaveCommand));
  const auto message = driver->waitMessageBox(5s);
  ASSERT_TRUE(message.has_value()) << "no message for a page with nothing chosen";
  EXPECT_EQ(*message, "未设置：请选择COM1的波特率");
  EXPECT_FALSE(driver->waitDialog("保存参数", 0ms)) << "a file was asked for a set that cannot be saved";
  ASSERT_TRUE(driver->closeMessageBox());

  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(driver->setText(轮询间隔编辑框, "12a"));
  ASSERT_TRUE(driver->systemCommand(kSaveCommand));
  EXPECT_EQ(driver->waitMessageBox(5s).value_or("(none)"), "未设置：轮询间隔须为0到10000的整数");
  ASSERT_TRUE(driver->closeMessageBox());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ProfilesTest, LoadFillsBothPagesAsAReadDoesAndSendsNothing) {
  const fs::path file = dir / "unit.json";
  write(file, profileText("115200", 900, "another unit"));
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(connect());
  const Pages before = pages();
  ASSERT_EQ(before, distinctPages("1500", "250\r\n"));
  const std::string version = driver->text(版本号编辑框);
  const std::string sent = driver->text(发送数据文本框);
  sim->clearRecord();

  ASSERT_NO_FATAL_FAILURE(throughDialog(kLoadCommand, "载入参数", file));
  ASSERT_TRUE(eventually([&] { return pages() == distinctPages("900", "250"); }, 5s)) << ::testing::PrintToString(pages());
  EXPECT_FALSE(driver->messageBoxPresent()) << driver->waitMessageBox(0ms).value_or("");
  std::this_thread::sleep_for(300ms);  // room for anything the load might wrongly send
  EXPECT_TRUE(sim->received().empty()) << "loading sent " << sim->received();
  EXPECT_EQ(driver->text(版本号编辑框), version) << "the version is the connected instrument's, not the file's";
  EXPECT_EQ(driver->text(发送数据文本框), sent);
  EXPECT_EQ(driver->text(连接按钮), "断开");

  // The loaded set goes to the instrument with the write button, as any edit.
  ASSERT_TRUE(driver->click(设置按钮));
  ASSERT_TRUE(sim->waitUntil([&] { return sim->parameters()[10] == "900"; }, 10s));
  EXPECT_EQ(sim->parameters(), (std::vector<std::string>{"19200", "odd", "38400", "even", "57600", "odd", "115200",
                                                         "even", "230400", "odd", "900", "250"}));
}

TEST_F(ProfilesTest, AWriteIsRecordedInTheHistoryWithTheSetBeforeAndTheProfileItCameFrom) {
  const fs::path file = dir / "unit.json";
  const std::string text = profileText("115200", 900);
  write(file, text);
  const fs::path history = dir / "history.jsonl";
  ASSERT_TRUE(driver->setEnv("MMS_HISTORY", toWinePath(history.string()))) << driver->lastError();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(throughDialog(kLoadCommand, "载入参数", file));
  ASSERT_TRUE(eventually([&] { return pages() == distinctPages("900", "250"); }, 5s));
  ASSERT_TRUE(driver->click(设置按钮));
  ASSERT_TRUE(sim->waitUntil([&] { return sim->parameters()[10] == "900"; }, 10s));
  ASSERT_TRUE(eventually([&] { return driver->text(设置按钮) == "设置" && driver->enabled(设置按钮); }, 8s));

  std::istringstream lines(contentOf(history));
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(records.size(), 1u) << contentOf(history);
  const auto& r = records[0];
  EXPECT_EQ(r["client"], "window");
  EXPECT_EQ(r["port"], "COM1");
  std::string version = driver->text(版本号编辑框);
  while (!version.empty() && (version.back() == '\r' || version.back() == '\n')) version.pop_back();
  EXPECT_EQ(r["firmware"], version);
  EXPECT_EQ(r["before"]["ports"]["COM4"]["baud"], 115200);
  EXPECT_EQ(r["before"]["timeout_ms"], 1500);
  EXPECT_EQ(r["after"]["timeout_ms"], 900);
  EXPECT_EQ(r["after"]["ports"]["COM5"]["baud"], 230400);
  EXPECT_EQ(r["result"], "written");
  EXPECT_EQ(r["profile"]["file"], toWinePath(file.string()));
  EXPECT_EQ(r["profile"]["sha256"], platform::sha256Hex(text));
  EXPECT_TRUE(std::regex_match(r["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
      << r["time"];
}

TEST_F(ProfilesTest, AFaultyFileGivesOneMessageAndChangesNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"baud.json", profileText("19201", 900),
       "未载入：baud.json中的ports.COM4.baud应为以下之一：1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, "
       "230400，而不是19201"},
      {"late.json", profileText("115200", 10001), "未载入：late.json中的timeout_ms应为0到10000的整数，而不是10001"},
      // JSON cut short: placed just after the last thing in it.
      {"cut.json", profileText("115200", 900).substr(0, 120), "未载入：cut.json不是参数文件（第5行第46列：文件在此处结束，缺少结尾的'}'）"},
  };
  for (const Case& c : cases) write(dir / c.name, c.text);

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(connect());
  const Pages before = pages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(throughDialog(kLoadCommand, "载入参数", dir / c.name));
    const auto message = driver->waitMessageBox(5s);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, c.message);
    ASSERT_TRUE(driver->closeMessageBox());
    EXPECT_FALSE(driver->waitMessageBox(300ms).has_value()) << "a second message followed";
    EXPECT_EQ(pages(), before);
  }
}

TEST_F(ProfilesTest, AProfileGivenToTheProgramIsLoadedOnceTheWindowIsShown) {
  const fs::path file = dir / "参数 start.json";
  write(file, profileText("115200", 900));
  const std::string exe = env.get("MMS_APP_EXE");
  ASSERT_TRUE(driver->launchWith(exe, toWinePath(file.string()), kTitleChinese).has_value()) << driver->lastError();
  EXPECT_TRUE(eventually([&] { return pages() == distinctPages("900", "250"); }, 5s)) << ::testing::PrintToString(pages());
  EXPECT_FALSE(driver->messageBoxPresent());
  EXPECT_EQ(driver->text(连接按钮), "连接") << "opening a profile does not connect";
  EXPECT_EQ(sim->openCount(), 0);
}

TEST_F(ProfilesTest, ADroppedProfileIsLoadedAndOtherDroppedFilesAreLeftAlone) {
  write(dir / "notes.txt", profileText("115200", 900));
  write(dir / "faulty.JSON", profileText("115200", 10001));
  write(dir / "unit.json", profileText("115200", 900));
  ASSERT_NO_FATAL_FAILURE(launch());
  const Pages untouched = pages();

  ASSERT_TRUE(driver->dropFile(toWinePath((dir / "notes.txt").string()))) << driver->lastError();
  ASSERT_TRUE(driver->sync());
  EXPECT_FALSE(driver->waitMessageBox(300ms).has_value());
  EXPECT_EQ(pages(), untouched);

  ASSERT_TRUE(driver->dropFile(toWinePath((dir / "faulty.JSON").string())));
  EXPECT_EQ(driver->waitMessageBox(5s).value_or("(none)"), "未载入：faulty.JSON中的timeout_ms应为0到10000的整数，而不是10001");
  ASSERT_TRUE(driver->closeMessageBox());
  EXPECT_EQ(pages(), untouched);

  ASSERT_TRUE(driver->dropFile(toWinePath((dir / "unit.json").string())));
  EXPECT_TRUE(eventually([&] { return pages() == distinctPages("900", "250"); }, 5s)) << ::testing::PrintToString(pages());
  EXPECT_FALSE(driver->messageBoxPresent());
  EXPECT_EQ(sim->openCount(), 0) << "a dropped profile opened the port";
}

TEST_F(ProfilesTest, CtrlSAndCtrlOOpenTheSaveAndLoadDialogsFromTheKeyboard) {
  const fs::path file = dir / "keys.json";
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(connect());
  sim->clearRecord();

  ASSERT_TRUE(driver->pressKeys("ctrl+s")) << driver->lastError();
  ASSERT_TRUE(driver->waitDialog("保存参数", 10s)) << "Ctrl+S opened no save dialog";
  ASSERT_TRUE(driver->dialogSetText("保存参数", kFileNameBox, toWinePath(file.string())));
  ASSERT_TRUE(driver->dialogClick("保存参数", kOk));
  ASSERT_TRUE(eventually([&] { return fs::exists(file); }, 5s));
  EXPECT_EQ(contentOf(file), profileText("115200", 1500));

  // Changed on the page, then loaded back from the keyboard: the file's values return.
  ASSERT_TRUE(eventually([&] { return !driver->waitDialog("保存参数", 0ms); }, 10s));
  ASSERT_TRUE(driver->setText(超时时间编辑框, "42"));
  ASSERT_TRUE(driver->pressKeys("ctrl+o"));
  ASSERT_TRUE(driver->waitDialog("载入参数", 10s)) << "Ctrl+O opened no load dialog";
  ASSERT_TRUE(driver->dialogSetText("载入参数", kFileNameBox, toWinePath(file.string())));
  ASSERT_TRUE(driver->dialogClick("载入参数", kOk));
  EXPECT_TRUE(eventually([&] { return pages() == distinctPages("1500", "250"); }, 5s)) << ::testing::PrintToString(pages());
  EXPECT_TRUE(sim->received().empty()) << sim->received();
}

TEST_F(ProfilesTest, AProfileNestedFarTooDeepGivenToTheProgramIsRefusedAndTheWindowWorksOn) {
  // 100,000 levels in 200 KB: the depth that ended the program before its window was shown.
  std::string deep = profileText("115200", 900);
  deep.replace(deep.find("\"MMS-V1.23\""), 11, std::string(100000, '[') + std::string(100000, ']'));
  const fs::path file = dir / "deep.json";
  write(file, deep);
  const std::string exe = env.get("MMS_APP_EXE");
  ASSERT_TRUE(driver->launchWith(exe, toWinePath(file.string()), kTitleChinese).has_value()) << driver->lastError();
  const auto message = driver->waitMessageBox(10s);
  ASSERT_TRUE(message.has_value()) << "no message; the program may have ended";
  EXPECT_EQ(*message, "未载入：deep.json的嵌套层数远超参数文件（第3行第30列）");
  ASSERT_TRUE(driver->closeMessageBox());
  // Connecting reads the instrument's set onto both pages, as ever.
  ASSERT_NO_FATAL_FAILURE(connect());
  const Pages want = distinctPages("1500", "250");
  EXPECT_TRUE(eventually([&] { return pages().four == want.four && pages().two == want.two; }, 5s))
      << ::testing::PrintToString(pages());
  EXPECT_EQ(driver->text(超时时间编辑框), "1500");
}

TEST_F(ProfilesTest, AMissingProfileGivenToTheProgramGivesItsMessageInEnglishToo) {
  const std::string exe = env.get("MMS_APP_EXE_ENGLISH");
  ASSERT_TRUE(driver->launchWith(exe, toWinePath((dir / "gone.json").string()), kTitleEnglish).has_value())
      << driver->lastError();
  const auto message = driver->waitMessageBox(5s);
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(message->starts_with("Not loaded: cannot read gone.json (")) << *message;
  ASSERT_TRUE(driver->closeMessageBox());
  // The window goes on as usual: the English dialog opens and can be cancelled.
  ASSERT_TRUE(driver->systemCommand(kLoadCommand));
  ASSERT_TRUE(driver->waitDialog("Load parameters", 10s));
  ASSERT_TRUE(driver->dialogClick("Load parameters", 2));
  EXPECT_TRUE(eventually([&] { return !driver->waitDialog("Load parameters", 0ms); }, 10s));
  EXPECT_FALSE(driver->messageBoxPresent());
}

}  // namespace
}  // namespace e2e
