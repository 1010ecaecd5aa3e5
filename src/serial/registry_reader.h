// Reads the values of a registry key (the PC's list of serial ports). Holds no
// state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace serial {

struct RegistryValues {
  std::int32_t count = -1;          // values listed; -1 when the key cannot be opened
  std::vector<std::string> names;   // UTF-8
  std::vector<std::string> data;    // UTF-8; a text value's data up to its first zero
  std::vector<std::uint32_t> types;
};

// Where Windows lists the serial ports that exist now, in both clients.
inline constexpr const char* kSerialCommKey = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

class RegistryReader {
 public:
  // keyPath: root and sub-key separated by single backslashes, as kSerialCommKey.
  RegistryValues enumRegistryValues(const std::string& keyPath) const;
};

}  // namespace serial
