#include "serial/port_discovery.h"

#include "serial/port_names.h"
#include "serial/registry_reader.h"

namespace serial {

std::vector<PortInfo> listPorts() {
  const serial::RegistryValues values =
      serial::RegistryReader().enumRegistryValues(kSerialCommKey);
  std::vector<PortInfo> out;
  for (int i = 0; i < values.count; ++i) {
    // The value's name is the driver's device (\Device\Serial0, \Device\VCP0), the data the port.
    out.push_back({serial::portNameFromData(values.data[static_cast<std::size_t>(i)]),
                   values.names[static_cast<std::size_t>(i)]});
  }
  return out;
}

}  // namespace serial
