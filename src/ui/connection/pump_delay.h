// The window's wait: the time passes while window events, received bytes
// among them, keep being dispatched.
#pragma once

#include <cstdint>

#include "serial/waits.h"

namespace connection {

// Always true.
bool pumpDelay(std::int32_t amount, serial::DelayUnit unit = 0);

}  // namespace connection
