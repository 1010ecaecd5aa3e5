// The history of writes on disk, the same file for both clients: where it is,
// the time a record carries, and appending one record whole.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile_file.h"

namespace platform {

// Where the history goes: a file, none (none is wanted), or none known (no
// folder for it), which a program that records says.
struct HistoryPlace {
  enum class Kind { File, NotWanted, NoFolder };
  Kind kind = Kind::NoFolder;
  std::filesystem::path file;  // when a file
};

// $MMS_HISTORY when set (set but empty: no history), else the user's state
// folder: $XDG_STATE_HOME/mmsctl/history.jsonl (~/.local/state/…, the home
// folder from the password database when HOME is not set) on Linux,
// %LOCALAPPDATA%\MultiMasterSetup\history.jsonl on Windows.
HistoryPlace historyPlace();

// The file of historyPlace(); nothing when no history is wanted or no folder is known.
std::optional<std::filesystem::path> historyFile();

#ifndef _WIN32
// The Linux rule, from MMS_HISTORY, XDG_STATE_HOME and HOME (null when not
// set); the account's home folder is asked for only when HOME is no help.
HistoryPlace historyPlaceFrom(const char* chosen, const char* stateHome, const char* home,
                              const std::function<std::optional<std::string>()>& accountHome);
#endif

// Appends the line with one write, so that two programs recording at once
// never mix their lines; the folder is made where it is missing. A file that
// does not end in a line's end gets one first, in the same write; a write cut
// short (a full disk) is undone. Nothing on success, else why not.
std::optional<FileFailure> appendHistoryLine(const std::filesystem::path& file, std::string_view line);

// Now, in local time with its UTC offset, RFC 3339 with milliseconds:
// 2026-12-13T14:03:07.251+08:00.
std::string localTimeText();

// The same text from its parts; the offset in minutes east of UTC.
std::string timeText(int year, int month, int day, int hour, int minute, int second, int millisecond,
                     int offsetMinutes);

}  // namespace platform
