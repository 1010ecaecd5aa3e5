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
#include "ui/form/form_table.h"

namespace e2e {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The window class of each kind of control; frame boxes may be of any class.
const char* classOf(form::Kind kind) {
  switch (kind) {
    case form::Kind::Label: return "static";
    case form::Kind::EditBox: return "edit";
    case form::Kind::ComboBox: return "combobox";
    case form::Kind::Button:
    case form::Kind::CheckBox: return "button";
    case form::Kind::TabControl: return "systabcontrol32";
    case form::Kind::FrameBox:
    case form::Kind::BalloonTip: return "";
  }
  return "";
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
  };
  return all;
}

// The form's own texts, shown in both languages (the send button's until a send sets it).
constexpr ControlId kUnchangedTexts[] = {发送数据标签, 接收数据标签, 回车换行选择框, 发送按钮};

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
  for (ControlId id : kUnchangedTexts) {
    auto it = shown.find(id);
    ASSERT_NE(it, shown.end()) << id;
    EXPECT_EQ(it->second.text, form::find(id)->text) << "control " << id;
  }
}

class WindowTest : public Scenario {};

TEST_F(WindowTest, EveryControlIsAtItsDesignPlaceWithChineseCaptions) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // The window opens fitted to the display; at its design size every control
  // is back at its design place.
  ASSERT_TRUE(driver->resize(form::kWindow.width, form::kWindow.height));
  const auto shown = byId(driver->controls());
  for (const form::Control& f : form::controls()) {
    if (f.kind == form::Kind::BalloonTip) continue;  // not a child window
    SCOPED_TRACE("control " + std::to_string(f.id));
    auto it = shown.find(f.id);
    ASSERT_NE(it, shown.end()) << "not found among the window's descendants";
    const ControlInfo& w = it->second;
    if (*classOf(f.kind)) {
      EXPECT_EQ(lower(w.className), classOf(f.kind));
    }
    EXPECT_EQ(w.parentId, f.parent);
    EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array{f.x, f.y, f.width, f.height}));
  }
  expectCaptions(shown, false);
  EXPECT_EQ(driver->tabName(0), "二主一从");
  EXPECT_EQ(driver->tabName(1), "四主一从");
  EXPECT_EQ(shown.at(版本号编辑框).text, "");
  EXPECT_EQ(shown.at(超时时间编辑框).text, "");
}

TEST_F(WindowTest, ListsHoldTheirItemsAndThePortListThePortsOfTheRegistry) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // Every instrument list holds the form's items and starts with none picked.
  for (const form::Control& f : form::controls()) {
    if (f.kind != form::Kind::ComboBox || f.id == 串口号组合框) continue;
    SCOPED_TRACE("list " + std::to_string(f.id));
    ASSERT_EQ(driver->comboCount(f.id), static_cast<int>(f.items.size()));
    for (std::size_t i = 0; i < f.items.size(); ++i)
      EXPECT_EQ(driver->comboItem(f.id, static_cast<int>(i))->second, f.items[i].text);
    if (f.items.data() == form::kBaudItems.data()) {
      EXPECT_EQ(driver->comboSelection(f.id), -1);
    }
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
  EXPECT_EQ(driver->comboItem(COM1校验位组合框, 0)->second, form::kParityItems[0].text);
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
