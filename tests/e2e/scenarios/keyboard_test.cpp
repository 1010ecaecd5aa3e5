// The window from the keyboard alone, with real key presses: the Tab order of
// each page, Ctrl+Tab between the pages, Space and Enter on buttons, and a
// focus that survives buttons disabled under it and a message box over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSetup = "+++@@@BBB=setting\r\n";
constexpr const char* kQuery = "+++@@@BBB=?\r\n";
constexpr const char* kWorking = "+++@@@BBB=working\r\n";

// Reading order: the connection strip left to right, then the page's master boxes
// down the left column, the slave box, and the page's buttons last. Nothing else:
// not the tab control, the labels and frames, the console below the client area,
// nor the hidden page.
struct Page {
  int tab;
  int box;
  std::vector<int> order;
};

Page twoMasterPage() {
  return {0, 外形框3,
          {串口号组合框, 连接按钮, 版本号编辑框, COM2波特率组合框1, COM2校验位组合框1, COM3波特率组合框1,
           COM3校验位组合框1, COM1波特率组合框1, COM1校验位组合框1, 超时时间编辑框1, 轮询间隔编辑框1, 读取按钮1,
           设置按钮1}};
}

Page fourMasterPage() {
  return {1, 外形框1,
          {串口号组合框, 连接按钮, 版本号编辑框, COM2波特率组合框, COM2校验位组合框, COM3波特率组合框, COM3校验位组合框,
           COM4波特率组合框, COM4校验位组合框, COM5波特率组合框, COM5校验位组合框, COM1波特率组合框, COM1校验位组合框,
           超时时间编辑框, 轮询间隔编辑框, 读取按钮, 设置按钮}};
}

class KeyboardTest : public Scenario {
 protected:
  // Presses the keys and waits until the focus is on `want`.
  ::testing::AssertionResult press(const std::string& keys, int want) {
    if (!driver->pressKeys(keys)) return ::testing::AssertionFailure() << keys << " not typed: " << driver->lastError();
    return focusIs(want, keys);
  }

  ::testing::AssertionResult focusIs(int want, const std::string& after = "") {
    int seen = Driver::kFailed;
    if (eventually([&] { return (seen = driver->focusedControl()) == want; }, 5s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "focus on " << seen << ", not on " << want
                                         << (after.empty() ? "" : " after " + after);
  }

  // Tab until the focus is on `id`, as a person would get there.
  ::testing::AssertionResult tabTo(int id) {
    for (int i = 0; i < 30; ++i) {
      const int seen = driver->focusedControl();
      if (seen == id) return ::testing::AssertionSuccess();
      if (!driver->pressKeys("tab")) return ::testing::AssertionFailure() << "tab not typed: " << driver->lastError();
      if (!eventually([&] { return driver->focusedControl() != seen; }, 5s))
        return ::testing::AssertionFailure() << "tab left the focus on " << seen;
    }
    return ::testing::AssertionFailure() << "tab never reached " << id;
  }

  ::testing::AssertionResult onPage(const Page& page) {
    const int selected = driver->tabSelection();
    const bool shown = driver->visible(page.box);
    const int other = page.box == 外形框1 ? 外形框3 : 外形框1;
    const bool otherShown = driver->visible(other);
    if (selected == page.tab && shown && !otherShown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "tab " << selected << " selected, page box " << page.box
                                         << (shown ? " shown" : " hidden") << ", page box " << other
                                         << (otherShown ? " shown" : " hidden") << "; wanted tab " << page.tab;
  }

  ::testing::AssertionResult waitCaption(int id, const std::string& caption, std::chrono::milliseconds timeout) {
    std::string seen;
    if (eventually([&] { return (seen = driver->text(id)) == caption; }, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "control " << id << " shows \"" << seen << "\", not \"" << caption << "\"";
  }
};

TEST_F(KeyboardTest, TabAndShiftTabWalkEachPageInReadingOrderAndWrapAround) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(focusIs(串口号组合框)) << "the port list has the focus at start";
  for (const Page& page : {twoMasterPage(), fourMasterPage()}) {
    SCOPED_TRACE("page " + std::to_string(page.tab));
    if (page.tab != 0) {
      ASSERT_TRUE(press("ctrl+tab", page.order[3]));
      ASSERT_TRUE(press("shift+tab", 版本号编辑框));
      ASSERT_TRUE(press("shift+tab", 连接按钮));
      ASSERT_TRUE(press("shift+tab", 串口号组合框));
    }
    ASSERT_TRUE(onPage(page));
    const auto& order = page.order;
    for (std::size_t i = 1; i <= order.size(); ++i)
      ASSERT_TRUE(press("tab", order[i % order.size()])) << "step " << i;
    for (std::size_t i = order.size(); i-- > 0;) ASSERT_TRUE(press("shift+tab", order[i])) << "back to step " << i;
  }
}

TEST_F(KeyboardTest, CtrlTabSwitchesThePagesAsAClickDoesAndWrapsAround) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(focusIs(串口号组合框));
  const Page two = twoMasterPage(), four = fourMasterPage();
  struct Step { const char* keys; const Page& page; };
  const Step steps[] = {{"ctrl+tab", four}, {"ctrl+tab", two}, {"ctrl+shift+tab", four}, {"ctrl+shift+tab", two}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    // The focus lands on the first control of the page shown, wherever it was.
    ASSERT_TRUE(press(s.keys, s.page.order[3]));
    EXPECT_TRUE(onPage(s.page));
    ASSERT_TRUE(press("shift+tab", 版本号编辑框));
  }
  // From inside a page too.
  ASSERT_TRUE(press("tab", two.order[3]));
  ASSERT_TRUE(press("tab", two.order[4]));
  ASSERT_TRUE(press("ctrl+tab", four.order[3]));
  EXPECT_TRUE(onPage(four));
}

TEST_F(KeyboardTest, AfterAClickOnATabTheKeysGoOnFromTheTabControl) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(focusIs(串口号组合框));
  const Page two = twoMasterPage(), four = fourMasterPage();
  // The click gives the tab control the focus, off the page it hides; Tab enters
  // the page shown.
  ASSERT_TRUE(driver->clickTab(four.tab));
  ASSERT_TRUE(focusIs(选择夹1));
  EXPECT_TRUE(onPage(four));
  ASSERT_TRUE(press("tab", four.order[3]));
  // Shift+Tab goes back to the strip, and Tab from there into the page again.
  ASSERT_TRUE(driver->clickTab(two.tab));
  ASSERT_TRUE(focusIs(选择夹1));
  EXPECT_TRUE(onPage(two));
  ASSERT_TRUE(press("shift+tab", 版本号编辑框));
  ASSERT_TRUE(press("tab", two.order[3]));
}

TEST_F(KeyboardTest, SpaceAndEnterClickTheFocusedButton) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(focusIs(串口号组合框));
  ASSERT_TRUE(press("tab", 连接按钮));
  ASSERT_TRUE(driver->pressKeys("space"));
  ASSERT_TRUE(waitCaption(连接按钮, "断开", 8s));
  ASSERT_TRUE(eventually([&] { return driver->enabled(读取按钮1); }, 2s));
  EXPECT_EQ(sim->commands().front(), kSetup);
  // The button was disabled while it worked; the focus is back on it.
  ASSERT_TRUE(focusIs(连接按钮));

  // Enter on the page's read button reads, disabling the button under the focus
  // while the slow reply comes; Tab goes on from it afterwards.
  ASSERT_TRUE(tabTo(读取按钮1));
  sim->clearRecord();
  sim->setReplyDelay(1000ms);
  ASSERT_TRUE(driver->pressKeys("enter"));
  ASSERT_TRUE(sim->waitUntil([&] { return !sim->commands().empty(); }, 5s));
  EXPECT_FALSE(driver->enabled(读取按钮1)) << "the read disables its button";
  sim->setReplyDelay(0ms);
  ASSERT_TRUE(eventually([&] { return driver->enabled(读取按钮1) && driver->text(读取按钮1) == "读取"; }, 8s));
  EXPECT_EQ(sim->commands(), std::vector<std::string>{kQuery});
  EXPECT_FALSE(driver->messageBoxPresent());
  ASSERT_TRUE(focusIs(读取按钮1));
  ASSERT_TRUE(press("tab", 设置按钮1));
  ASSERT_TRUE(press("shift+tab", 读取按钮1));

  // A click gives a button the focus without the Tab order's help; Enter on it
  // then clicks it all the same: here a click disconnects and Enter connects again.
  sim->clearRecord();
  ASSERT_TRUE(driver->click(连接按钮));
  ASSERT_TRUE(waitCaption(连接按钮, "连接", 8s));
  ASSERT_TRUE(sim->waitUntil([&] { return !sim->commands().empty(); }, 5s));
  EXPECT_EQ(sim->commands(), std::vector<std::string>{kWorking});
  ASSERT_TRUE(focusIs(连接按钮));
  sim->clearRecord();
  ASSERT_TRUE(driver->pressKeys("enter"));
  ASSERT_TRUE(waitCaption(连接按钮, "断开", 8s));
  EXPECT_EQ(sim->commands().front(), kSetup);
  EXPECT_TRUE(focusIs(连接按钮));
}

TEST_F(KeyboardTest, DisabledButtonsArePassedByAndTheFocusComesBackAfterAMessageBox) {
  sim->setMode(sim::Mode::Silent);
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(focusIs(串口号组合框));
  ASSERT_TRUE(press("tab", 连接按钮));
  ASSERT_TRUE(driver->pressKeys("enter"));
  ASSERT_TRUE(sim->waitUntil([&] { return !sim->commands().empty(); }, 5s));
  // The instrument stays silent for two seconds; meanwhile every action button is
  // disabled, the one with the focus included, and the keys move the focus on
  // from it, around the disabled ones. Two presses only: each is a round trip
  // through the X server, slow on a loaded host, and all must land in the wait.
  ASSERT_TRUE(press("shift+tab", 串口号组合框));
  ASSERT_TRUE(press("tab", 版本号编辑框));
  EXPECT_FALSE(driver->enabled(连接按钮)) << "the connect had ended before the keys were checked";
  // The failure's message box takes the keys: Enter closes it, and the focus
  // returns to where it was.
  ASSERT_TRUE(driver->waitMessageBox(6s).has_value());
  EXPECT_EQ(driver->focusedControl(), -2);
  ASSERT_TRUE(driver->pressKeys("enter"));
  ASSERT_TRUE(eventually([&] { return !driver->messageBoxPresent(); }, 5s));
  ASSERT_TRUE(focusIs(版本号编辑框));
  ASSERT_TRUE(eventually([&] { return driver->enabled(读取按钮1); }, 5s));
  EXPECT_EQ(driver->text(连接按钮), "连接");
  ASSERT_TRUE(press("shift+tab", 连接按钮));
}

}  // namespace
}  // namespace e2e
