#include <windows.h>

#include "serial/waits.h"

namespace serial {

void spinWaitMicros(std::int32_t micros) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  const std::int64_t target = now.QuadPart + spinTicks(frequency.QuadPart, micros);
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart < target);
}

}  // namespace serial
