#include <gtest/gtest.h>

#include "serial/port_names.h"

TEST(PortNames, ItemValueAndDeviceOfAListedName) {
  struct Case { const char* name; std::int32_t value; const char* device; };
  const Case cases[] = {
      {"COM1", 1, "\\\\.\\COM1"},
      {"COM3", 3, "\\\\.\\COM3"},
      {"COM12", 12, "\\\\.\\COM12"},
      {"COM123", 123, "\\\\.\\COM123"},       // the whole number, not two digits
      {"CNCA0", 0, "\\\\.\\CNCA0"},           // a virtual port driver's name is opened as it is
      {"COMX", 0, "\\\\.\\COMX"},
      {"COM", 0, "\\\\.\\COM"},
      {"COM1A", 0, "\\\\.\\COM1A"},
      {"COM99999999999", 0, "\\\\.\\COM99999999999"},
      {"", 0, "\\\\.\\COM1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serial::portNumberFromName(c.name), c.value);
    EXPECT_EQ(serial::deviceNameForListedPort(c.name), c.device);
  }
}

TEST(PortNames, RegistryDataEndsAtItsFirstZero) {
  EXPECT_EQ(serial::portNameFromData(std::string("COM3\0\0", 6)), "COM3");
  EXPECT_EQ(serial::portNameFromData(std::string("COM12\0junk", 10)), "COM12");
  EXPECT_EQ(serial::portNameFromData("COM7"), "COM7");
  EXPECT_EQ(serial::portNameFromData(std::string("\0", 1)), "");
}

// Names that mean one port are one port to the lock and to the check against
// naming a port twice.
TEST(PortNames, KeyTellsNamesOfOnePortApart) {
  struct Case { const char* name; const char* key; };
  const Case cases[] = {
      {"COM3", "COM3"},       {"com3", "COM3"},        {"\\\\.\\COM3", "COM3"}, {"\\\\.\\com3", "COM3"},
      {"COM03", "COM3"},      {"COM12", "COM12"},      {"cnca0", "CNCA0"},      {"COM", "COM"},
      {"\\\\.\\", ""},
      // Windows opens each of these as the same port.
      {"COM7 ", "COM7"},      {"COM7.", "COM7"},       {"COM7. .", "COM7"},     {"COM07", "COM7"},
      {"//./COM7", "COM7"},   {"\\\\.\\\\COM7", "COM7"}, {"\\\\\\.\\COM7", "COM7"},
      {"\\\\./COM7", "COM7"}, {"//./com07 .", "COM7"},  {"\\\\?\\COM7", "COM7"},  {"COM7:", "COM7"},
      {"cnca0 ", "CNCA0"},    {"//./cnca0.", "CNCA0"},
      // Other spellings are other names.
      {" COM7", " COM7"},     {"COM 7", "COM 7"},      {"\\\\.\\COM7\\x", "COM7\\X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serial::portKey(c.name), c.key);
  }
  EXPECT_NE(serial::portKey("COM3"), serial::portKey("COM13"));
}

// What the user types is what the link opens: ports above COM9 need no prefix.
TEST(PortNames, DeviceOfAPortTheUserNames) {
  struct Case { const char* name; const char* device; };
  const Case cases[] = {
      {"COM3", "\\\\.\\COM3"},     {"com3", "\\\\.\\COM3"},   {"COM10", "\\\\.\\COM10"},
      {"com12", "\\\\.\\COM12"},   {"COM255", "\\\\.\\COM255"}, {"\\\\.\\COM12", "\\\\.\\COM12"},
      {"COM012", "\\\\.\\COM12"},  {"CNCA0", "\\\\.\\CNCA0"},
      {"COM7 ", "\\\\.\\COM7"},    {"//./com07.", "\\\\.\\COM7"},
      // Nothing left of the name is no port: never COM1.
      {"\\\\.\\", "\\\\.\\\\\\.\\"}, {" ", "\\\\.\\ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serial::deviceNameForUserPort(c.name), c.device);
  }
}

TEST(PortNames, ListedInOrderOfTheirNumbers) {
  const char* const ordered[] = {"/dev/ttyACM0", "/dev/ttyS4", "/dev/ttyUSB2", "/dev/ttyUSB10", "CNCA0", "COM1",
                                 "COM2",         "COM3",       "COM10",        "COM12",         "COM100"};
  for (std::size_t i = 0; i < std::size(ordered); ++i)
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      SCOPED_TRACE(std::string(ordered[i]) + " vs " + ordered[j]);
      EXPECT_EQ(serial::portNameLess(ordered[i], ordered[j]), i < j);
    }
  // Equal numbers in other spellings still have one order.
  EXPECT_NE(serial::portNameLess("COM01", "COM1"), serial::portNameLess("COM1", "COM01"));
}

TEST(PortNames, EqualIgnoringCase) {
  EXPECT_TRUE(serial::equalIgnoringCase("usb:A1b2", "USB:a1B2"));
  EXPECT_FALSE(serial::equalIgnoringCase("A1", "A1 "));
  EXPECT_FALSE(serial::equalIgnoringCase("\xc3\xa9", "\xc3\x89"));  // ASCII letters only
}
