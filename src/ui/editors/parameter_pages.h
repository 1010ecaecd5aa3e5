// The parameter set as the two pages' controls hold it.
#pragma once

#include <vector>

#include "protocol/parameter_record.h"

namespace editors {

// Writes the fields of a parameter reply into both pages, in field order; a
// reply short of fields leaves the later controls as they were.
void applyParameterReply(const std::vector<protocol::ReplyField>& fields);

// The four-master page's values; texts as the line's bytes.
protocol::DeviceConfig readDeviceConfig();

}  // namespace editors
