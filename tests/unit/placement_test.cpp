#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui/layout/placement.h"

using layout::Rect;

TEST(Placement, DisplaysOfTheExamples) {
  struct Case { int w, h; Rect expected; };  // expected: left, top, width, height
  const Case cases[] = {
      {1920, 1080, {624, 162, 672, 756}},
      {2560, 1440, {554, 144, 597, 671}},
      {1366, 768, {354, 92, 550, 550}},
      {3840, 2160, {416, 108, 550, 550}},
      {0, 0, {0, 0, 550, 550}},  // a failed display query
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const layout::SizeLimits limits{550, 550, std::max(c.w, 1366), std::max(c.h, 768)};
    EXPECT_EQ(layout::placement(c.w, c.h, limits), c.expected);
  }
}

TEST(Placement, DivisorBandEdges) {
  struct Case { int w; double d; };  // d = 0: none
  const Case cases[] = {{0, 1.25},    {1599, 1.25}, {1600, 0},   {1920, 0},   {1921, 1.5},
                        {2560, 1.5},  {2561, 2},    {3200, 2},   {3201, 2.5}, {3839, 2.5},
                        {3840, 3},    {7680, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const auto d = layout::screenDivisor(c.w);
    if (c.d == 0) {
      EXPECT_FALSE(d.has_value());
    } else {
      ASSERT_TRUE(d.has_value());
      EXPECT_DOUBLE_EQ(*d, c.d);
    }
  }
}

TEST(Placement, TruncatesInsteadOfRounding) {
  // 1440 x 0.7 is 1007.99...: 1007, then 671 after dividing by 1.5.
  const auto r = layout::placement(2560, 1440, {0, 0, 5000, 5000});
  EXPECT_EQ(r.height, 671);
  const auto undivided = layout::placement(1920, 1440, {0, 0, 5000, 5000});
  EXPECT_EQ(undivided.height, 1007);
}

TEST(Placement, EachChangeIsSeparateAndTheDivisionReadsBackWhatTheLimitsLeft) {
  // The scaler sees every size change; the second round divides the sizes in
  // force, here the 550 minimum that replaced 478 x 537.
  struct Recording : layout::PlacedWindow {
    std::vector<std::string> changes;
    Rect rect;
    void setWidth(int v) override { rect.width = std::max(v, 550); changes.push_back("width " + std::to_string(v)); }
    void setHeight(int v) override { rect.height = std::max(v, 550); changes.push_back("height " + std::to_string(v)); }
    void setTop(int v) override { rect.y = v; changes.push_back("top " + std::to_string(v)); }
    void setLeft(int v) override { rect.x = v; changes.push_back("left " + std::to_string(v)); }
    Rect bounds() const override { return rect; }
  };
  struct Case { int w, h; std::vector<std::string> changes; };
  const Case cases[] = {
      {1366, 768, {"width 478", "height 537", "top 115", "left 443", "width 440", "height 440", "top 92", "left 354"}},
      {2560, 1440, {"width 896", "height 1007", "top 216", "left 832", "width 597", "height 671", "top 144", "left 554"}},
      {1920, 1080, {"width 672", "height 756", "top 162", "left 624"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Recording window;
    layout::place(window, c.w, c.h);
    EXPECT_EQ(window.changes, c.changes);
  }
}

TEST(Scaling, EveryMoveIsTheRecordsOwnProportionAndTheAttachSizeRestoresItExactly) {
  // Four of the window's records at 200 client sizes in no order, each move
  // checked against the exact proportion worked out in integers.
  constexpr int kAttachWidth = 588, kAttachHeight = 716;
  const std::vector<Rect> records{{24, 4, 552, 40}, {8, 36, 536, 532}, {128, 152, 88, 32}, {424, 760, 88, 32}};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(0, 4000);
  // The single-precision ratio may land a hair under a whole result, never a pixel over.
  const auto expectProportion = [](int moved, int recorded, int now, int atAttach) {
    const int exact = recorded * now / atAttach;
    EXPECT_LE(moved, exact);
    EXPECT_GE(moved, exact - 1);
  };
  for (int step = 0; step < 200; ++step) {
    const int width = size(random), height = size(random);
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const float rx = layout::sizeRatio(width, kAttachWidth);
    const float ry = layout::sizeRatio(height, kAttachHeight);
    for (const Rect& r : records) {
      const Rect moved = layout::scaled(r, rx, ry);
      expectProportion(moved.x, r.x, width, kAttachWidth);
      expectProportion(moved.y, r.y, height, kAttachHeight);
      expectProportion(moved.width, r.width, width, kAttachWidth);
      expectProportion(moved.height, r.height, height, kAttachHeight);
    }
    if (HasFailure()) break;  // one size shows the fault
  }
  for (const Rect& r : records) {
    const float rx = layout::sizeRatio(kAttachWidth, kAttachWidth);
    const float ry = layout::sizeRatio(kAttachHeight, kAttachHeight);
    EXPECT_EQ(layout::scaled(r, rx, ry), r);
  }
}

TEST(Scaling, MovesInProportionTruncated) {
  EXPECT_EQ(layout::scaled({24, 128, 552, 576}, 0.5f, 2.0f), (Rect{12, 256, 276, 1152}));
  EXPECT_EQ(layout::scaled({3, 3, 3, 3}, 0.999f, 0.5f), (Rect{2, 1, 2, 1}));  // 2.997 and 1.5 truncate
  EXPECT_EQ(layout::scaled({100, 100, 100, 100}, 0.0f, 0.0f), (Rect{0, 0, 0, 0}));  // minimised
}

TEST(FontSteps, ChangeAtAWindowHeightOf700) {
  EXPECT_EQ(layout::fontStepFor(700).verticalLabelPoints, 14);
  EXPECT_EQ(layout::fontStepFor(700).hintPoints, 10);
  EXPECT_EQ(layout::fontStepFor(699).verticalLabelPoints, 10);
  EXPECT_EQ(layout::fontStepFor(699).hintPoints, 8);
  EXPECT_EQ(layout::fontStepFor(0).verticalLabelPoints, 10);
}
