// From a port name the registry lists (COM3, COM12, CNCA0) to what the serial
// port component opens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace serial {

// The item value shown with the name: the whole number after "COM"; 0 for a
// name that is not "COM" followed by digits.
std::int32_t portNumberFromName(std::string_view name);

// What to open for the name: "\\.\COMn" for COM names, "\\.\" + the name for
// any other (virtual port drivers use such names).
std::string deviceNameForListedPort(std::string_view name);

// The port a name means, for telling two names of one port apart: without a
// "\\.\" prefix (either slash, "?" for ".", separators doubled), without
// trailing spaces, dots or colon, in upper case, a COM number without leading
// zeros.
std::string portKey(std::string_view name);

// What the link opens for a port the user names (COM3, com12, \\.\COM12,
// CNCA0): ports above COM9 need no prefix from the user.
std::string deviceNameForUserPort(std::string_view name);

// The order ports are listed in: numbers in a name by their value, so COM2
// comes before COM10 and ttyUSB2 before ttyUSB10.
bool portNameLess(std::string_view a, std::string_view b);

// ASCII letters alike whatever their case, as Windows compares port names and
// device IDs.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The registry value's data up to its first zero byte.
std::string portNameFromData(std::string_view data);

}  // namespace serial
