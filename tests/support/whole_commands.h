// What a simulated instrument received, checked for whole commands only: every
// byte belongs to a command with its line end, and a write carries twelve
// fields, none empty. A fault may lose a command, never leave half of one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "instrument_sim.h"

namespace support {

inline void expectWholeCommands(const sim::InstrumentSim& s) {
  static const std::string prefix = "+++@@@BBB=";
  std::string lines;
  for (const auto& c : s.commands()) {
    lines += c;
    if (c == prefix + "setting\r\n" || c == prefix + "Ver\r\n" || c == prefix + "?\r\n" ||
        c == prefix + "working\r\n")
      continue;
    ASSERT_EQ(c.rfind(prefix, 0), 0u) << c;
    const std::string body = c.substr(prefix.size(), c.size() - prefix.size() - 2);
    int fields = 1;
    for (char ch : body) fields += ch == ',';
    EXPECT_EQ(fields, 12) << c;
    EXPECT_EQ(body.find(",,"), std::string::npos) << c;
    EXPECT_NE(body.back(), ',') << c;
  }
  EXPECT_EQ(s.received(), lines) << "bytes outside a whole command";
}

}  // namespace support
