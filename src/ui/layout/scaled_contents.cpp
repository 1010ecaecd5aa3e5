#include "ui/layout/layout_scaler.h"

namespace layout {

void ScaledContents::resize(LayoutHost& host, int width, int height) const {
  if (clientWidth <= 0 || clientHeight <= 0) return;
  const float ratioX = sizeRatio(width, clientWidth);
  const float ratioY = sizeRatio(height, clientHeight);
  if (hook && hook(ratioX, ratioY) != 0) return;
  for (const ChildRecord& record : records) {
    if (!host.exists(record.window)) continue;
    Rect to = scaled(record.place, ratioX, ratioY);
    to.height = host.heightToAsk(record.window, to.height);
    host.move(record.window, to);
  }
}

}  // namespace layout
