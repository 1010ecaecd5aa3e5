// The message that says why a write was refused.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/parameter_record.h"

namespace texts {

std::string refusalMessage(const protocol::WriteCheck& check, std::uint8_t language);

}  // namespace texts
