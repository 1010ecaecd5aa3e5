// set's KEY=VALUE arguments: every one is checked before the port is touched.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/messages.h"
#include "protocol/parameter_record.h"

namespace cli {

struct Assignments {
  protocol::DeviceConfig edits;  // each assigned field's new value
  std::vector<int> fields;       // the fields assigned, in the order given
};

// The assignments, or the message naming the first one that is not a known
// KEY with a VALUE its field takes.
std::variant<Assignments, std::string> parseAssignments(const std::vector<std::string>& args, Lang lang);

// The set to write: current as the instrument means it, with the assigned fields replaced.
protocol::DeviceConfig applyAssignments(const Assignments& assignments,
                                        const protocol::DeviceConfig& current);

}  // namespace cli
