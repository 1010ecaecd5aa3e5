// The port-name rule: a name the registry lists (any text) to the number shown
// with it and the device name opened; a name the user gives to its key; and
// the line settings' clamps.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "serial/port_names.h"
#include "serial/port_settings.h"

namespace {

const std::string kDevicePrefix = "\\\\.\\";

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

void checkName(std::string_view name) {
  const std::int32_t number = serial::portNumberFromName(name);
  FUZZ_CHECK(number >= 0, "a port number is never negative");
  const bool comName = name.size() >= 4 && name.starts_with("COM") && allDigits(name.substr(3));
  if (number > 0) {
    FUZZ_CHECK(comName, "only COM followed by digits has a number");
    const std::string_view digits = name.substr(3);
    const std::string_view significant = digits.substr(digits.find_first_not_of('0'));
    FUZZ_CHECK(std::to_string(number) == significant, "the number is the digits' value");
    FUZZ_CHECK(serial::portNumberFromName("COM" + std::to_string(number)) == number, "COMn reads back as n");
  }
  if (comName && name.size() <= 13 && number == 0) {
    // Ten digits at most: zero, or beyond the 32-bit range.
    const std::string_view digits = name.substr(3);
    const auto first = digits.find_first_not_of('0');
    FUZZ_CHECK(first == std::string_view::npos || digits.size() - first >= 10,
               "a COM name within range has its number");
  }

  const std::string device = serial::deviceNameForListedPort(name);
  FUZZ_CHECK(device.starts_with(kDevicePrefix), "every device name is opened through \\\\.\\");
  if (number > 0) {
    FUZZ_CHECK(device == kDevicePrefix + "COM" + std::to_string(number), "a COM name opens \\\\.\\COMn");
  } else if (name.empty()) {
    FUZZ_CHECK(device == kDevicePrefix + "COM1", "no name opens COM1");
  } else {
    FUZZ_CHECK(device == kDevicePrefix + std::string(name), "any other name is opened as it is");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);

  // Registry data is read up to its first zero byte.
  const std::string name = serial::portNameFromData(text);
  FUZZ_CHECK(name == text.substr(0, text.find('\0')), "a name is the data up to its first zero byte");
  checkName(name);
  checkName(text);

  FUZZ_CHECK(serial::deviceNameForUserPort(text).starts_with(kDevicePrefix),
             "a port the user names is opened through \\\\.\\");
  // One port, one key: the key of a key is itself, and the lock's name and the
  // device opened follow from the key alone.
  const std::string key = serial::portKey(text);
  FUZZ_CHECK(serial::portKey(key) == key, "a key is its own key");
  FUZZ_CHECK(key.empty() || serial::deviceNameForUserPort(key) == serial::deviceNameForUserPort(text),
             "names of one key open one device");
  // The listing's order is a strict order: never both ways, never a name before itself.
  FUZZ_CHECK(!serial::portNameLess(text, text), "no name comes before itself");
  FUZZ_CHECK(!(serial::portNameLess(name, text) && serial::portNameLess(text, name)), "one order between two names");
  FUZZ_CHECK(name == text || serial::portNameLess(name, text) || serial::portNameLess(text, name),
             "two different names have an order");

  if (size >= 4) {
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    FUZZ_CHECK(serial::storedPortNumber(value) >= 1, "a stored port number is at least 1");
    FUZZ_CHECK(serial::deviceNameForPort(value) ==
                   kDevicePrefix + "COM" + std::to_string(serial::storedPortNumber(value)),
               "a port number opens \\\\.\\COMn");
    FUZZ_CHECK(serial::stopBitsCode(value) >= 0 && serial::stopBitsCode(value) <= 2,
               "stop bits map to a DCB code");
    const int parity = serial::clampParity(value);
    FUZZ_CHECK(parity >= 0 && parity <= 4 && (value < 0 || value > 4 || parity == value),
               "parity is clamped to 0..4");
  }
  return 0;
}
