// The PC's serial ports, as `mmsctl ports` lists them.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct PortInfo {
  std::string port;         // what --port takes
  std::string description;  // adapter's product where known, else empty
};

std::vector<PortInfo> listPorts();

}  // namespace cli
