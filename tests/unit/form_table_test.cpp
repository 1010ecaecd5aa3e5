/*
 * Checks the static control table from form::controls() and form::find against lists written out
 * here: each control's kind, parent, font size, list items, design place, text and balloon tips.
 * Expected IDs for the two tab pages come from pageControls, which rebuilds each page's numbering
 * from a base ID and its port count. Balloon tips are not windows, so every count of the table
 * leaves them out. The tests share no state; each walks the whole table by itself.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form/form_table.h"

using form::Kind;

namespace {

// The per-port controls as outside tools address them: page base B, port n.
struct Expected { int id; Kind kind; int parent; };

// Builds one page's expected controls from its box ID base. Each port n gets four controls at
// base+100+n, +110+n, +120+n and +130+n; for base 2000 and n = 3 they are 2103, 2113, 2123 and
// 2133, inside box 2012.
std::vector<Expected> pageControls(int base, int lastPort) {
  std::vector<Expected> out;
  for (int n = 1; n <= lastPort; ++n) {
    const int box = n == 1 ? base + 15 : base + 9 + n;  // slave box, or the COMn box
    out.push_back({base + 100 + n, Kind::Label, box});
    out.push_back({base + 110 + n, Kind::ComboBox, box});
    out.push_back({base + 120 + n, Kind::Label, box});
    out.push_back({base + 130 + n, Kind::ComboBox, box});
  }
  for (auto [offset, kind] : {std::pair{141, Kind::Label}, {142, Kind::EditBox}, {143, Kind::Label},
                              {144, Kind::EditBox}})
    out.push_back({base + offset, kind, base + 15});
  out.push_back({base + 151, Kind::Button, base});
  out.push_back({base + 152, Kind::Button, base});
  // Labels base+1 to base+lastPort-1 plus base+5: for page 3000 with 3 ports that is 3001, 3002
  // and 3005, the same IDs as the vertical font set below.
  for (int m = 1; m <= lastPort - 1; ++m) out.push_back({base + m, Kind::Label, base});
  out.push_back({base + 5, Kind::Label, base});
  for (int m = 1; m <= lastPort - 1; ++m) out.push_back({base + 10 + m, Kind::FrameBox, base});
  out.push_back({base + 15, Kind::FrameBox, base});
  // Each page box hangs from 1008, the tab control.
  out.push_back({base, Kind::FrameBox, 1008});
  return out;
}

// 15 fixed controls plus 6·lastPort+7 per page: 37 for page 2000 and 25 for page 3000, 77 in all.
std::vector<Expected> allExpected() {
  std::vector<Expected> out{
      {1001, Kind::Label, 0},    {1002, Kind::FrameBox, 0}, {1003, Kind::Label, 1002},
      {1004, Kind::ComboBox, 1002}, {1005, Kind::Button, 1002}, {1006, Kind::Label, 0},
      {1007, Kind::EditBox, 0},  {1008, Kind::TabControl, 0}, {1010, Kind::FrameBox, 0},
      {1011, Kind::Label, 1010}, {1012, Kind::EditBox, 1010}, {1013, Kind::CheckBox, 1010},
      {1014, Kind::Button, 1010}, {1015, Kind::Label, 1010}, {1016, Kind::EditBox, 1010},
  };
  for (const auto& e : pageControls(2000, 5)) out.push_back(e);
  for (const auto& e : pageControls(3000, 3)) out.push_back(e);
  return out;
}

}  // namespace

TEST(FormTable, EveryAddressableControlHasItsKindAndParent) {
  const auto expected = allExpected();
  std::size_t windows = 0;
  for (const auto& c : form::controls())
    if (c.kind != Kind::BalloonTip) ++windows;
  // Counting the table too means an extra window in it fails here, not only a missing one.
  EXPECT_EQ(windows, expected.size());
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    // SCOPED_TRACE tags any failure with the ID; ASSERT_NE ends the test before a null is
    // dereferenced.
    const form::Control* c = form::find(static_cast<ControlId>(e.id));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, e.kind);
    EXPECT_EQ(c->parent, e.parent);
  }
}

TEST(FormTable, IdsAreUniqueAndParentsComeFirst) {
  // Seeded with 窗口 so that controls whose parent is that ID pass the first check.
  std::set<int> seen{窗口};
  for (const auto& c : form::controls()) {
    SCOPED_TRACE(c.id);
    // A parent must appear earlier in the table, and insert returning false flags an ID seen
    // twice.
    EXPECT_TRUE(seen.count(c.parent)) << "parent must be built before its children";
    EXPECT_TRUE(seen.insert(c.id).second) << "duplicate ID";
  }
}

TEST(FormTable, FontsFollowTheKindOfText) {
  const std::set<int> vertical{2001, 2002, 2003, 2004, 2005, 3001, 3002, 3005};
  for (const auto& c : form::controls()) {
    SCOPED_TRACE(c.id);
    int expected = 16;
    // The kind is tested before the ID, so a frame box or tip gets 0 even if its ID were listed
    // elsewhere.
    if (c.kind == Kind::FrameBox || c.kind == Kind::BalloonTip) expected = 0;
    else if (vertical.count(c.id)) expected = 19;
    else if (c.id == 连接提示 || c.id == 回车换行选择框) expected = 13;
    else if (c.id == 发送按钮) expected = 15;
    EXPECT_EQ(c.fontPixels, expected);
  }
}

TEST(FormTable, ListsHoldTheInstrumentsValuesInOrder) {
  for (const auto& c : form::controls()) {
    // 串口号组合框 holds the port list, checked on its own below.
    if (c.kind != Kind::ComboBox || c.id == 串口号组合框) continue;
    // The tens digit of the last three places picks the list: 2113 gives 113/10 = 11, a baud list;
    // 2133 gives 13, a parity list.
    const bool baud = (c.id % 1000) / 10 == 11;
    // Comparing data() requires every list to point at the one shared array.
    EXPECT_EQ(c.items.data(), baud ? form::kBaudItems.data() : form::kParityItems.data()) << c.id;
    EXPECT_EQ(c.items.size(), baud ? 9u : 3u) << c.id;
  }
  const auto texts = [](std::span<const form::Item> items) {
    std::vector<std::string_view> out;
    for (const auto& item : items) out.push_back(item.text);
    return out;
  };
  EXPECT_EQ(texts(form::kBaudItems), (std::vector<std::string_view>{"1200", "2400", "4800", "9600", "19200", "38400",
                                                                    "57600", "115200", "230400"}));
  EXPECT_EQ(texts(form::kParityItems), (std::vector<std::string_view>{"none", "odd", "even"}));
  // The port list carries each port's number until the program fills it.
  const auto ports = form::find(串口号组合框)->items;
  ASSERT_EQ(ports.size(), 9u);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // Index 0 must read "COM1" with value 1, up to "COM9" with value 9.
    EXPECT_EQ(ports[i].text, "COM" + std::to_string(i + 1));
    EXPECT_EQ(ports[i].value, static_cast<std::int32_t>(i + 1));
  }
}

// Every window of the form at its design place, inside its parent's client
// area: the window tests compare what is shown against the table, so the
// numbers are pinned here, once.
TEST(FormTable, EveryWindowHasItsDesignPlace) {
  struct Place { ControlId id; int x, y, w, h; };
  std::vector<Place> places{
      {连接提示, 24, 4, 552, 40},        {外形框2, 24, 48, 304, 64},       {串口号标签, 16, 20, 56, 24},
      {串口号组合框, 80, 18, 88, 32},    {连接按钮, 184, 16, 104, 32},     {版本号标签, 424, 64, 64, 32},
      {版本号编辑框, 488, 64, 88, 32},   {选择夹1, 24, 128, 552, 576},     {外形框7, 24, 760, 536, 104},
      {发送数据标签, 16, 16, 72, 30},    {发送数据文本框, 96, 16, 248, 30}, {回车换行选择框, 352, 20, 96, 24},
      {发送按钮, 448, 40, 64, 32},       {接收数据标签, 16, 50, 72, 30},   {接收数据文本框, 96, 50, 336, 30},
      {外形框3, 8, 36, 536, 532},        {外形框1, 8, 36, 536, 532},
  };
  // Master labels and their port boxes, in a column on each page.
  struct Master { ControlId label, box; int y; };
  for (const Master& m : {Master{主机1标签1, 外形框10, 0}, Master{主机2标签1, 外形框11, 124}, Master{主机1标签, 外形框4, 0},
                          Master{主机2标签, 外形框5, 124}, Master{主机3标签, 外形框6, 252}, Master{主机4标签, 外形框8, 380}}) {
    // Label and box move down together by the master's offset: at y 124 the label is at 156 and
    // the box at 144.
    places.push_back({m.label, 19, 32 + m.y, 28, 80});
    places.push_back({m.box, 32, 20 + m.y, 204, 104});
  }
  // The same four controls in every port box, and further right in the slave box.
  for (auto [base, lastPort] : {std::pair{kTwoMasterBase, 3}, {kFourMasterBase, 5}}) {
    for (int port = 1; port <= lastPort; ++port) {
      // Port 1 lies in the wider slave box, so its four controls sit 24 pixels further right: baud
      // label at x 48, not 24.
      const int x = port == 1 ? 24 : 0;
      places.push_back({baudLabelId(base, port), 24 + x, 12, 72, 32});
      places.push_back({baudListId(base, port), 104 + x, 12, 88, 32});
      places.push_back({parityLabelId(base, port), 24 + x, 60, 72, 32});
      places.push_back({parityListId(base, port), 104 + x, 60, 88, 32});
    }
  }
  // The slave side of each page and the page's buttons.
  struct SlaveSide { ControlId label, box, timeoutLabel, timeoutBox, pollLabel, pollBox, read, write; };
  for (const SlaveSide& p : {SlaveSide{从机标签1, 外形框12, 超时时间标签1, 超时时间编辑框1, 轮询间隔标签1, 轮询间隔编辑框1,
                                       读取按钮1, 设置按钮1},
                             SlaveSide{从机标签, 外形框9, 超时时间标签, 超时时间编辑框, 轮询间隔标签, 轮询间隔编辑框,
                                       读取按钮, 设置按钮}}) {
    places.push_back({p.label, 267, 80, 28, 80});
    places.push_back({p.box, 280, 20, 232, 200});
    places.push_back({p.timeoutLabel, 32, 104, 88, 32});
    places.push_back({p.timeoutBox, 128, 104, 88, 32});
    places.push_back({p.pollLabel, 32, 152, 88, 32});
    places.push_back({p.pollBox, 128, 152, 88, 32});
    places.push_back({p.read, 320, 240, 88, 32});
    places.push_back({p.write, 424, 240, 88, 32});
  }
  std::size_t windows = 0;
  for (const auto& c : form::controls())
    if (c.kind != Kind::BalloonTip) ++windows;
  // Equal counts tie the list of places to the non-tip windows of the table.
  EXPECT_EQ(places.size(), windows);
  for (const Place& p : places) {
    const form::Control* f = form::find(p.id);
    ASSERT_NE(f, nullptr) << p.id;
    // Comparing all four numbers as one array reports a bad rectangle in a single failure.
    EXPECT_EQ((std::array{f->x, f->y, f->width, f->height}), (std::array{p.x, p.y, p.w, p.h})) << p.id;
  }
  // The main window's design rectangle, whose height the console test measures against.
  EXPECT_EQ((std::array{form::kWindow.x, form::kWindow.y, form::kWindow.width, form::kWindow.height}),
            (std::array{50, 50, 604, 755}));
}

// The console's texts are the form's own in both languages: nothing sets them
// at creation.
TEST(FormTable, ConsoleTexts) {
  struct Case { ControlId id; std::string_view text; };
  // The two text boxes must start empty.
  for (const Case& c : {Case{发送数据标签, "发送数据："}, Case{接收数据标签, "接收数据："}, Case{回车换行选择框, "加回车换行"},
                        Case{发送按钮, "发送"}, Case{发送数据文本框, ""}, Case{接收数据文本框, ""}}) {
    EXPECT_EQ(form::find(c.id)->text, c.text) << c.id;
  }
}

TEST(FormTable, ConsoleStartsBelowTheDesignWindow) {
  // The console frame's design y of 760 must lie at or below the window's 755-pixel height.
  EXPECT_GE(form::find(外形框7)->y, form::kWindow.height);
}

TEST(FormTable, TipsExplainTheTimeLabelsOfTheirOwnPage) {
  struct Case { ControlId tip, label, page; };
  for (const Case& c : {Case{超时时间提示框, 超时时间标签, 外形框1}, Case{轮询间隔提示框, 轮询间隔标签, 外形框1},
                        Case{超时时间提示框1, 超时时间标签1, 外形框3}, Case{轮询间隔提示框1, 轮询间隔标签1, 外形框3}}) {
    const form::Control* tip = form::find(c.tip);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->kind, Kind::BalloonTip);
    // A tip names the label it explains through tipTarget, and its parent is that label's page
    // box.
    EXPECT_EQ(tip->tipTarget, c.label);
    EXPECT_EQ(tip->parent, c.page);
  }
}
