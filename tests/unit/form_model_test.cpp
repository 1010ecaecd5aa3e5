// The model of the form that the window is laid out on before its controls
// exist: it must leave every window exactly where the scalers' passes over the
// real windows leave it, truncations and all.
#include <gtest/gtest.h>

#include <vector>

#include "ui/layout/form_model.h"

namespace {

using layout::FormModel;
using layout::Rect;

// A recorded extent at a new client extent, as the scalers compute it; written
// out here so that a fault in the program's arithmetic cannot hide behind itself.
int proportion(int recorded, int now, int atAttach) {
  const float ratio = static_cast<float>(now) / static_cast<float>(atAttach);
  return static_cast<int>(recorded * static_cast<double>(ratio));
}

Rect proportional(const Rect& r, int width, int height, int atWidth, int atHeight) {
  return {proportion(r.x, width, atWidth), proportion(r.y, height, atHeight),
          proportion(r.width, width, atWidth), proportion(r.height, height, atHeight)};
}

// The window's own numbers: a 604 x 755 main window with an 8 x 27 frame, the
// tab control, a page box in it with a label and a combo box, and a label of
// the main window. The tab and the page box have scalers of their own.
enum { kMain = 0, kTab = 1, kPage = 2, kPageLabel = 3, kCombo = 4, kLabel = 5 };
const Rect kTabPlace{24, 128, 552, 576}, kPagePlace{8, 36, 536, 532}, kPageLabelPlace{19, 32, 28, 80},
    kComboPlace{104, 12, 88, 32}, kLabelPlace{24, 4, 552, 40};

FormModel form() {
  FormModel model({{kMain, kMain, {50, 50, 604, 755}, 8, 27, false},
                   {kTab, kMain, kTabPlace, 0, 0, false},
                   {kPage, kTab, kPagePlace, 0, 0, false},
                   {kPageLabel, kPage, kPageLabelPlace, 0, 0, false},
                   {kCombo, kPage, kComboPlace, 0, 0, true},
                   {kLabel, kMain, kLabelPlace, 0, 0, false}});
  for (int id : {kMain, kTab, kPage}) model.attach(id);
  return model;
}

TEST(FormModel, ScalersRecordEveryWindowInsideTheirOwnContentsFirst) {
  const FormModel model = form();
  const std::vector<std::pair<int, Rect>> main{{kPageLabel, kPageLabelPlace}, {kCombo, kComboPlace},
                                               {kPage, kPagePlace},           {kTab, kTabPlace},
                                               {kLabel, kLabelPlace}};
  EXPECT_EQ(model.records(kMain), main);
  EXPECT_EQ(model.recordedClientSize(kMain), (std::pair{596, 728}));
  EXPECT_EQ(model.records(kPage),
            (std::vector<std::pair<int, Rect>>{{kPageLabel, kPageLabelPlace}, {kCombo, kComboPlace}}));
  EXPECT_EQ(model.recordedClientSize(kPage), (std::pair{536, 532}));
  EXPECT_TRUE(model.records(kLabel).empty());
}

TEST(FormModel, EachWindowIsLastMovedByTheInnermostScalerWhoseContainerChangedSize) {
  FormModel model = form();
  model.resize(kMain, 550, 550);  // client 542 x 523

  EXPECT_EQ(model.place(kLabel), proportional(kLabelPlace, 542, 523, 596, 728));
  const Rect tab = proportional(kTabPlace, 542, 523, 596, 728);
  EXPECT_EQ(model.place(kTab), tab);
  // The tab's scaler moves the page box after the main window's did, from the
  // tab's own truncated size: one pixel less than the main window's ratio gives.
  const Rect page = proportional(kPagePlace, tab.width, tab.height, 552, 576);
  EXPECT_EQ(model.place(kPage), page);
  EXPECT_EQ(page.width + 1, proportional(kPagePlace, 542, 523, 596, 728).width);
  EXPECT_EQ(model.place(kPageLabel), proportional(kPageLabelPlace, page.width, page.height, 536, 532));
  // A closed combo box keeps its height whatever a move asks.
  const Rect combo = proportional(kComboPlace, page.width, page.height, 536, 532);
  EXPECT_EQ(model.place(kCombo), (Rect{combo.x, combo.y, combo.width, kComboPlace.height}));
}

TEST(FormModel, ASizeMessageAtTheSameSizeMovesWhereAnInnerContainerKeepsItsSize) {
  // The first showing of the window sends one: the tab keeps its size, so its
  // scaler stays still, and the page box ends at the main window's ratio.
  FormModel model = form();
  model.resize(kMain, 550, 550);
  model.sizeMessage(kMain);
  const Rect page = proportional(kPagePlace, 542, 523, 596, 728);
  EXPECT_EQ(model.place(kPage), page);
  EXPECT_EQ(model.place(kPageLabel), proportional(kPageLabelPlace, page.width, page.height, 536, 532));
}

TEST(FormModel, APlacedWindowIsBoundedByItsLimitsAndMovingItLaysOutNothing) {
  FormModel model = form();
  layout::PlacedModelWindow window(model, kMain, {550, 550, 1366, 768});
  layout::place(window, 1366, 768);
  EXPECT_EQ(model.place(kMain), (Rect{354, 92, 550, 550}));
  EXPECT_EQ(model.place(kLabel), proportional(kLabelPlace, 542, 523, 596, 728));

  // Only a change of the client size reaches the scaler.
  model.resize(kPage, 500, 500);
  model.moveTo(kMain, 0, 0);
  EXPECT_EQ(model.place(kPage).width, 500);
  model.resize(kMain, 550, 550);
  EXPECT_EQ(model.place(kPage).width, 500);
}

}  // namespace
