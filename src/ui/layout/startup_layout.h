// The window's layout at start-up. The placement and the scalers would move the
// form's controls pass after pass before the window shows; instead the passes
// are worked out on a model of the form (form_model.h) while the main window
// is still empty, the controls are made where the passes leave them, and the
// scalers, attached with the model's records, hold their moves until shown.
#pragma once

#include <array>
#include <cstddef>

#include "ui/layout/layout_scaler.h"

namespace layout {

// The main window, the tab control and the two page boxes.
inline constexpr std::size_t kScalerCount = 4;
using Scalers = std::array<LayoutScaler, kScalerCount>;

// The main window exists, its controls do not yet: sizes and places it for the
// display and gives the toolkit the place of every control.
void planStartupLayout();

// The controls exist: attaches the scalers, which switch fonts but move
// nothing until released, and switches the fonts for the window's height.
void attachScalers(Scalers& scalers);

// The window has been shown: from here on every size change re-lays out.
void releaseScalers(Scalers& scalers);

}  // namespace layout
