// The PC's serial ports as a client lists them for its user: the port's name
// and what is known of the adapter.
#pragma once

#include <string>
#include <vector>

namespace serial {

struct PortInfo {
  std::string port;         // what --port takes
  std::string description;  // adapter's product where known, else empty
};

std::vector<PortInfo> listPorts();

}  // namespace serial
