// Objects built once before the main window and freed once after the event loop.
#pragma once

#include <memory>

#include "serial/frame_receiver.h"
#include "serial/registry_reader.h"
#include "ui/layout/startup_layout.h"

namespace app {

struct Globals {
  // Main window, tab control, two-master page box, four-master page box.
  layout::Scalers scalers;
  serial::RegistryReader registryReader;
  serial::RxFrame rxFrame;
};

// Null before createGlobals and after freeGlobals.
Globals* globals();

void createGlobals();
void freeGlobals();

}  // namespace app
