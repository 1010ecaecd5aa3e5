#include "platform/history_file.h"

#include <cstdio>

namespace platform {

std::optional<std::filesystem::path> historyFile() {
  HistoryPlace place = historyPlace();
  if (place.kind != HistoryPlace::Kind::File) return std::nullopt;
  return std::move(place.file);
}

std::string timeText(int year, int month, int day, int hour, int minute, int second, int millisecond,
                     int offsetMinutes) {
  const char sign = offsetMinutes < 0 ? '-' : '+';
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", year, month, day, hour, minute,
                second, millisecond, sign, offset / 60, offset % 60);
  return text;
}

}  // namespace platform
