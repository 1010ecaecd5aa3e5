// The window as built: every control at its design place with its captions,
// both languages, the hidden console, the fonts, and a clean close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <thread>

#include "scenario_fixture.h"
#include "shell_output.h"

namespace e2e {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The window's outer size at design, where the controls sit at their design places.
constexpr int kDesignWidth = 604, kDesignHeight = 755;

// Window classes by kind; frame boxes may be of any class.
constexpr const char* kLabel = "static";
constexpr const char* kEdit = "edit";
constexpr const char* kCombo = "combobox";
constexpr const char* kButton = "button";
constexpr const char* kFrame = "";

struct Place { int id, parent; const char* className; int x, y, width, height; };

// Every window of the form at its design place, inside its parent's client area.
std::vector<Place> designPlaces() {
  std::vector<Place> out{
      {连接提示, 窗口, kLabel, 24, 4, 552, 40},
      {外形框2, 窗口, kFrame, 24, 48, 304, 64},
      {串口号标签, 外形框2, kLabel, 16, 20, 56, 24},
      {串口号组合框, 外形框2, kCombo, 80, 18, 88, 32},
      {连接按钮, 外形框2, kButton, 184, 16, 104, 32},
      {版本号标签, 窗口, kLabel, 424, 64, 64, 32},
      {版本号编辑框, 窗口, kEdit, 488, 64, 88, 32},
      {选择夹1, 窗口, "systabcontrol32", 24, 128, 552, 576},
      {外形框7, 窗口, kFrame, 24, 760, 536, 104},
      {发送数据标签, 外形框7, kLabel, 16, 16, 72, 30},
      {发送数据文本框, 外形框7, kEdit, 96, 16, 248, 30},
      {回车换行选择框, 外形框7, kButton, 352, 20, 96, 24},
      {发送按钮, 外形框7, kButton, 448, 40, 64, 32},
      {接收数据标签, 外形框7, kLabel, 16, 50, 72, 30},
      {接收数据文本框, 外形框7, kEdit, 96, 50, 336, 30},
      {外形框3, 选择夹1, kFrame, 8, 36, 536, 532},
      {外形框1, 选择夹1, kFrame, 8, 36, 536, 532},
  };
  // Master labels and their port boxes, in a column on each page.
  struct Master { int label, box, page, y; };
  for (const Master& m : {Master{主机1标签1, 外形框10, 外形框3, 0}, Master{主机2标签1, 外形框11, 外形框3, 124},
                          Master{主机1标签, 外形框4, 外形框1, 0}, Master{主机2标签, 外形框5, 外形框1, 124},
                          Master{主机3标签, 外形框6, 外形框1, 252}, Master{主机4标签, 外形框8, 外形框1, 380}}) {
    out.push_back({m.label, m.page, kLabel, 19, 32 + m.y, 28, 80});
    out.push_back({m.box, m.page, kFrame, 32, 20 + m.y, 204, 104});
  }
  // The same four controls in every port box.
  struct PortBox { int box, baudLabel, baudList, parityLabel, parityList; };
  for (const PortBox& b : {PortBox{外形框10, COM2波特率标签1, COM2波特率组合框1, COM2校验位标签1, COM2校验位组合框1},
                           PortBox{外形框11, COM3波特率标签1, COM3波特率组合框1, COM3校验位标签1, COM3校验位组合框1},
                           PortBox{外形框4, COM2波特率标签, COM2波特率组合框, COM2校验位标签, COM2校验位组合框},
                           PortBox{外形框5, COM3波特率标签, COM3波特率组合框, COM3校验位标签, COM3校验位组合框},
                           PortBox{外形框6, COM4波特率标签, COM4波特率组合框, COM4校验位标签, COM4校验位组合框},
                           PortBox{外形框8, COM5波特率标签, COM5波特率组合框, COM5校验位标签, COM5校验位组合框}}) {
    out.push_back({b.baudLabel, b.box, kLabel, 24, 12, 72, 32});
    out.push_back({b.baudList, b.box, kCombo, 104, 12, 88, 32});
    out.push_back({b.parityLabel, b.box, kLabel, 24, 60, 72, 32});
    out.push_back({b.parityList, b.box, kCombo, 104, 60, 88, 32});
  }
  // The slave box, its label and the page's buttons.
  struct SlaveSide { int page, label, box, baudLabel, baudList, parityLabel, parityList, timeoutLabel, timeoutBox,
                     pollLabel, pollBox, read, write; };
  for (const SlaveSide& p :
       {SlaveSide{外形框3, 从机标签1, 外形框12, COM1波特率标签1, COM1波特率组合框1, COM1校验位标签1, COM1校验位组合框1,
                  超时时间标签1, 超时时间编辑框1, 轮询间隔标签1, 轮询间隔编辑框1, 读取按钮1, 设置按钮1},
        SlaveSide{外形框1, 从机标签, 外形框9, COM1波特率标签, COM1波特率组合框, COM1校验位标签, COM1校验位组合框,
                  超时时间标签, 超时时间编辑框, 轮询间隔标签, 轮询间隔编辑框, 读取按钮, 设置按钮}}) {
    out.push_back({p.label, p.page, kLabel, 267, 80, 28, 80});
    out.push_back({p.box, p.page, kFrame, 280, 20, 232, 200});
    out.push_back({p.baudLabel, p.box, kLabel, 48, 12, 72, 32});
    out.push_back({p.baudList, p.box, kCombo, 128, 12, 88, 32});
    out.push_back({p.parityLabel, p.box, kLabel, 48, 60, 72, 32});
    out.push_back({p.parityList, p.box, kCombo, 128, 60, 88, 32});
    out.push_back({p.timeoutLabel, p.box, kLabel, 32, 104, 88, 32});
    out.push_back({p.timeoutBox, p.box, kEdit, 128, 104, 88, 32});
    out.push_back({p.pollLabel, p.box, kLabel, 32, 152, 88, 32});
    out.push_back({p.pollBox, p.box, kEdit, 128, 152, 88, 32});
    out.push_back({p.read, p.page, kButton, 320, 240, 88, 32});
    out.push_back({p.write, p.page, kButton, 424, 240, 88, 32});
  }
  return out;
}

struct Caption { std::vector<int> controls; const char* chinese; const char* english; };

// The captions the window shows after creation, in both languages.
const std::vector<Caption>& captions() {
  static const std::vector<Caption> all{
      {{主机1标签, 主机1标签1}, "主\r\n机\r\n1", "M\r\n\r\n1"},
      {{主机2标签, 主机2标签1}, "主\r\n机\r\n2", "M\r\n\r\n2"},
      {{主机3标签}, "主\r\n机\r\n3", "M\r\n\r\n3"},
      {{主机4标签}, "主\r\n机\r\n4", "M\r\n\r\n4"},
      {{从机标签, 从机标签1}, "从\r\n\r\n机", "S\r\n\r\n1"},
      {{连接提示},
       "上电前5秒/运行过程中短接设置端子，三个指示灯全亮(处于设置状态)，才能连接成功！",
       "To connect successfully, short the setup terminal for 5 seconds before powering on or during runtime, "
       "ensuring all three indicator lights are fully illuminated！"},
      {{串口号标签}, "串口号:", "Port:"},
      {{连接按钮}, "连接", "Connect"},
      {{版本号标签}, "版本号:", "Ver:"},
      {{COM1波特率标签, COM2波特率标签, COM3波特率标签, COM4波特率标签, COM5波特率标签, COM1波特率标签1,
        COM2波特率标签1, COM3波特率标签1},
       "波特率", "Baud:"},
      {{COM1校验位标签, COM2校验位标签, COM3校验位标签, COM4校验位标签, COM5校验位标签, COM1校验位标签1,
        COM2校验位标签1, COM3校验位标签1},
       "校验位", "Parity:"},
      {{超时时间标签, 超时时间标签1}, "超时时间", "Out-Time:"},
      {{轮询间隔标签, 轮询间隔标签1}, "轮询间隔", "Poll-Time:"},
      {{读取按钮, 读取按钮1}, "读取", "Read"},
      {{设置按钮, 设置按钮1}, "设置", "Write"},
      // The same in both languages.
      {{发送数据标签}, "发送数据：", "发送数据："},
      {{接收数据标签}, "接收数据：", "接收数据："},
      {{回车换行选择框}, "加回车换行", "加回车换行"},
      {{发送按钮}, "发送", "发送"},  // the form's text until a send sets it
  };
  return all;
}

std::map<int, ControlInfo> byId(const std::vector<ControlInfo>& controls) {
  std::map<int, ControlInfo> out;
  for (const auto& c : controls) out.emplace(c.id, c);
  return out;
}

void expectCaptions(const std::map<int, ControlInfo>& shown, bool english) {
  for (const Caption& c : captions()) {
    for (int id : c.controls) {
      auto it = shown.find(id);
      ASSERT_NE(it, shown.end()) << id;
      EXPECT_EQ(it->second.text, english ? c.english : c.chinese) << "control " << id;
    }
  }
}

class WindowTest : public Scenario {};

TEST_F(WindowTest, EveryControlIsAtItsDesignPlaceWithChineseCaptions) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // The window opens fitted to the display; at its design size every control
  // is back at its design place.
  ASSERT_TRUE(driver->resize(kDesignWidth, kDesignHeight));
  const auto shown = byId(driver->controls());
  for (const Place& p : designPlaces()) {
    SCOPED_TRACE("control " + std::to_string(p.id));
    auto it = shown.find(p.id);
    ASSERT_NE(it, shown.end()) << "not found among the window's descendants";
    const ControlInfo& w = it->second;
    if (*p.className) {
      EXPECT_EQ(lower(w.className), p.className);
    }
    EXPECT_EQ(w.parentId, p.parent);
    EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array{p.x, p.y, p.width, p.height}));
  }
  expectCaptions(shown, false);
  EXPECT_EQ(driver->tabName(0), "二主一从");
  EXPECT_EQ(driver->tabName(1), "四主一从");
  EXPECT_EQ(shown.at(版本号编辑框).text, "");
  EXPECT_EQ(shown.at(超时时间编辑框).text, "");
}

TEST_F(WindowTest, ListsHoldTheirItemsAndThePortListThePortsOfTheRegistry) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const char* const bauds[] = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400"};
  for (int id : {COM1波特率组合框, COM5波特率组合框, COM3波特率组合框1}) {
    ASSERT_EQ(driver->comboCount(id), 9) << id;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(driver->comboItem(id, i)->second, bauds[i]);
    EXPECT_EQ(driver->comboSelection(id), -1);
  }
  const char* const parities[] = {"none", "odd", "even"};
  for (int id : {COM1校验位组合框, COM4校验位组合框, COM2校验位组合框1}) {
    ASSERT_EQ(driver->comboCount(id), 3) << id;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(driver->comboItem(id, i)->second, parities[i]);
  }
  // The rig lists what the prefix's registry holds (its mapped ports and the host's own).
  ASSERT_FALSE(env.get("SERIALCOMM").empty());
  const std::vector<std::string> names = listedPorts(env);
  ASSERT_EQ(driver->comboCount(串口号组合框), static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto item = driver->comboItem(串口号组合框, static_cast<int>(i));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->second, names[i]);
    EXPECT_EQ(item->first, std::stoll(names[i].substr(3)));
  }
  EXPECT_EQ(driver->comboSelection(串口号组合框), 0);
}

TEST_F(WindowTest, EnglishBuildShowsTheEnglishColumnAndKeepsTheUnchangedTexts) {
  ASSERT_NO_FATAL_FAILURE(launch(/*english=*/true));
  const auto shown = byId(driver->controls());
  expectCaptions(shown, true);
  EXPECT_EQ(driver->tabName(0), "Two masters:");
  EXPECT_EQ(driver->tabName(1), "Four masters:");
  EXPECT_EQ(driver->comboItem(COM1校验位组合框, 0)->second, "none");
}

TEST_F(WindowTest, TabsSwitchTheirPages) {
  ASSERT_NO_FATAL_FAILURE(launch());
  EXPECT_EQ(driver->tabSelection(), 0);
  EXPECT_TRUE(driver->visible(外形框3));
  EXPECT_FALSE(driver->visible(外形框1));
  ASSERT_TRUE(driver->selectTab(1));
  ASSERT_TRUE(driver->sync());
  EXPECT_EQ(driver->tabSelection(), 1);
  EXPECT_TRUE(driver->visible(外形框1));
  EXPECT_FALSE(driver->visible(外形框3));
  EXPECT_TRUE(driver->visible(COM5波特率组合框));
  ASSERT_TRUE(driver->selectTab(0));
  ASSERT_TRUE(driver->sync());
  EXPECT_TRUE(driver->visible(外形框3));
  EXPECT_FALSE(driver->visible(外形框1));
}

// That the console works out of sight is ConsoleTest's to show.
TEST_F(WindowTest, ConsoleLiesBelowTheClientArea) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const auto client = driver->clientRect();
  const auto console = driver->rect(外形框7);
  ASSERT_TRUE(client && console);
  EXPECT_GE(console->y, client->height) << "the console group must not be visible";
}

TEST_F(WindowTest, ClosingEndsWithExitCodeZeroAndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(driver->closeWindow());
  const auto code = driver->waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(sim->openCount(), 0) << "the port must not be opened without a user action";
  EXPECT_EQ(sim->received(), "");
}

TEST_F(WindowTest, ChineseDigitsAndLatinLettersRenderInTheFormFont) {
  // The prefix replaces the form's font; prove it has every glyph the window needs.
  for (int pixels : {13, 16, 19}) {
    const Reply r = driver->command("glyphs 微软雅黑 134 " + std::to_string(pixels) + " 中机7COMms：！");
    ASSERT_TRUE(r.ok) << r.value;
    const auto lastTab = r.value.rfind('\t');
    ASSERT_NE(lastTab, std::string::npos) << r.value;
    EXPECT_EQ(r.value.substr(lastTab + 1), "") << "glyphs missing at " << pixels << " px: " << r.value;
  }
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(driver->sync());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let every control paint
  const auto window = driver->windowRect();
  ASSERT_TRUE(window.has_value());
  const auto shot = artifacts() / "window-zh.png";
  std::filesystem::remove(shot);
  const std::string command = "DISPLAY=" + env.get("DISPLAY") + " import -window root '" + shot.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(std::filesystem::exists(shot));
  // A painted window is mostly its light background; an unpainted one is black.
  const std::string crop = std::to_string(window->width) + "x" + std::to_string(std::min(window->height, 400)) +
                           "+" + std::to_string(window->x) + "+" + std::to_string(window->y);
  const std::string mean = shellOutput("convert '" + shot.string() + "' -crop " + crop + " -colorspace Gray -format '%[fx:mean]' info:");
  EXPECT_GT(std::atof(mean.c_str()), 0.6) << "window area looks unpainted (mean " << mean << "): " << shot;
  std::cout << "[ screenshot ] " << shot.string() << "\n";
}

}  // namespace
}  // namespace e2e
