// The arithmetic of the main window's size and place on the display, and of
// the proportional moves of scaled windows. Every product and quotient is
// computed in double precision and truncated toward zero.
#pragma once

#include <optional>

namespace layout {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct SizeLimits {
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// A size as the system bounds it by a window's tracking limits.
int boundedWidth(int width, const SizeLimits& limits);
int boundedHeight(int height, const SizeLimits& limits);

// 1.25 below 1600, none from 1600 to 1920, 1.5 up to 2560, 2 up to 3200,
// 2.5 up to 3839, 3 from 3840.
std::optional<double> screenDivisor(int displayWidth);

// The main window as the placement changes it. Each set is a change of its
// own that the window's size limits may bound, so the placement reads back.
class PlacedWindow {
 public:
  virtual ~PlacedWindow() = default;
  virtual void setWidth(int width) = 0;
  virtual void setHeight(int height) = 0;
  virtual void setTop(int top) = 0;
  virtual void setLeft(int left) = 0;
  virtual Rect bounds() const = 0;
};

// Sizes and places the main window for a display of width x height.
void place(PlacedWindow& window, int displayWidth, int displayHeight);

// The outer rectangle place() leaves on a window bounded by these limits.
Rect placement(int displayWidth, int displayHeight, const SizeLimits& limits);

// A container's client extent now over the same extent when its windows were
// recorded, in single precision as the scalers' hooks receive it.
float sizeRatio(int now, int atAttach);

// A recorded window moved in proportion to its container's new client size.
Rect scaled(const Rect& recorded, float ratioX, float ratioY);

// Font steps: the vertical labels and the connection hint follow the main
// window's outer height.
struct FontStep {
  int verticalLabelPoints;
  int hintPoints;
};
FontStep fontStepFor(int mainWindowHeight);

}  // namespace layout
