// The simulated instrument's parameter set as an mmsctl profile, and the set the
// tests and benchmarks write to it: COM4 at 19200 even, a 1500 ms reply time-out.
#pragma once

#include <string>

namespace support {

inline const std::string kDefaultProfile = R"({
  "schema": "mms-profile/1",
  "firmware": "MMS-V1.23",
  "ports": {
    "COM1": {"baud": 9600, "parity": "none"},
    "COM2": {"baud": 9600, "parity": "none"},
    "COM3": {"baud": 9600, "parity": "none"},
    "COM4": {"baud": 9600, "parity": "none"},
    "COM5": {"baud": 9600, "parity": "none"}
  },
  "timeout_ms": 500,
  "poll_ms": 100
}
)";

inline std::string changedProfile() {
  std::string p = kDefaultProfile;
  const std::string com4 = R"("COM4": {"baud": 9600, "parity": "none"})";
  p.replace(p.find(com4), com4.size(), R"("COM4": {"baud": 19200, "parity": "even"})");
  const std::string timeout = "\"timeout_ms\": 500";
  p.replace(p.find(timeout), timeout.size(), "\"timeout_ms\": 1500");
  return p;
}

}  // namespace support
