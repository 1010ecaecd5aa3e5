#include "ui/layout/window_placement.h"

#include <windows.h>

#include "ui/layout/placement.h"
#include "ui/toolkit/toolkit.h"

namespace layout {

namespace {

// Every set reaches the main window's scaler, whose limits bound the sizes.
class MainWindow : public PlacedWindow {
 public:
  void setWidth(int width) override { toolkit::setWidth(窗口, width); }
  void setHeight(int height) override { toolkit::setHeight(窗口, height); }
  void setTop(int top) override { toolkit::setTop(窗口, top); }
  void setLeft(int left) override { toolkit::setLeft(窗口, left); }
  Rect bounds() const override {
    const toolkit::Bounds b = toolkit::bounds(窗口);
    return {b.left, b.top, b.width, b.height};
  }
};

}  // namespace

DisplayMode queryDisplayMode() {
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  if (!EnumDisplayDevicesW(nullptr, 0, &device, 0)) return {};
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) return {};
  return {static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight)};
}

void placeMainWindow() {
  const DisplayMode display = queryDisplayMode();
  MainWindow window;
  place(window, display.width, display.height);
}

int adjustFonts(float, float) {
  const FontStep step = fontStepFor(toolkit::bounds(窗口).height);
  for (ControlId label : {主机1标签, 主机2标签, 主机3标签, 主机4标签, 从机标签, 主机1标签1, 主机2标签1, 从机标签1})
    toolkit::setFontPoints(label, step.verticalLabelPoints);
  toolkit::setFontPoints(连接提示, step.hintPoints);
  return 0;
}

}  // namespace layout
