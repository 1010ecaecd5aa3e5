#include "ui/layout/placement.h"

#include <algorithm>

namespace layout {

namespace {

// The factors centre the window: 0.325 + 0.35 / 2 = 0.15 + 0.7 / 2 = 0.5.
constexpr double kWidthFactor = 0.35;
constexpr double kHeightFactor = 0.7;
constexpr double kTopFactor = 0.15;
constexpr double kLeftFactor = 0.325;
constexpr int kFontThreshold = 700;

int trunc(double value) { return static_cast<int>(value); }
int truncTimes(int value, double factor) { return trunc(value * factor); }
int truncDivided(int value, double divisor) { return trunc(value / divisor); }

int clampTo(int value, int low, int high) { return std::max(low, std::min(value, std::max(high, low))); }

// Bounds its sizes as the system does with a window's tracking limits.
class BoundedWindow : public PlacedWindow {
 public:
  explicit BoundedWindow(const SizeLimits& limits) : limits_(limits) {}
  void setWidth(int width) override { rect_.width = boundedWidth(width, limits_); }
  void setHeight(int height) override { rect_.height = boundedHeight(height, limits_); }
  void setTop(int top) override { rect_.y = top; }
  void setLeft(int left) override { rect_.x = left; }
  Rect bounds() const override { return rect_; }

 private:
  SizeLimits limits_;
  Rect rect_;
};

}  // namespace

int boundedWidth(int width, const SizeLimits& limits) {
  return clampTo(width, limits.minWidth, limits.maxWidth);
}

int boundedHeight(int height, const SizeLimits& limits) {
  return clampTo(height, limits.minHeight, limits.maxHeight);
}

std::optional<double> screenDivisor(int w) {
  if (w < 1600) return 1.25;
  if (w <= 1920) return std::nullopt;
  if (w <= 2560) return 1.5;
  if (w <= 3200) return 2.0;
  if (w <= 3839) return 2.5;
  return 3.0;
}

void place(PlacedWindow& window, int w, int h) {
  window.setWidth(truncTimes(w, kWidthFactor));
  window.setHeight(truncTimes(h, kHeightFactor));
  window.setTop(truncTimes(h, kTopFactor));
  window.setLeft(truncTimes(w, kLeftFactor));
  const auto d = screenDivisor(w);
  if (!d) return;
  // Read back each time: a size raised to the minimum is divided from the minimum.
  window.setWidth(truncDivided(window.bounds().width, *d));
  window.setHeight(truncDivided(window.bounds().height, *d));
  window.setTop(truncDivided(window.bounds().y, *d));
  window.setLeft(truncDivided(window.bounds().x, *d));
}

Rect placement(int w, int h, const SizeLimits& limits) {
  BoundedWindow window(limits);
  place(window, w, h);
  return window.bounds();
}

float sizeRatio(int now, int atAttach) { return static_cast<float>(now) / static_cast<float>(atAttach); }

Rect scaled(const Rect& r, float ratioX, float ratioY) {
  const double rx = ratioX, ry = ratioY;
  return {trunc(r.x * rx), trunc(r.y * ry), trunc(r.width * rx), trunc(r.height * ry)};
}

FontStep fontStepFor(int mainWindowHeight) {
  return mainWindowHeight >= kFontThreshold ? FontStep{14, 10} : FontStep{10, 8};
}

}  // namespace layout
