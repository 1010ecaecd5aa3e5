// Parameter sets kept in files: the four-master page saved as a profile, and a
// profile put into both pages the way a read puts a reply. Loading sends
// nothing; the user writes a loaded set with the write button as always.
#pragma once

#include <string>
#include <vector>

namespace profiles {

inline constexpr unsigned kSaveCommand = 0x0110;
inline constexpr unsigned kLoadCommand = 0x0120;

// The two system-menu items, in the language in force.
void addMenuItems();

// Each asks for a file in the system's file dialog.
void save();
void load();

// Checks the whole file first: a file with any fault changes nothing.
void loadFile(const std::string& path);

// The first profile among dropped files (by its .json name), or "".
std::string firstProfileOf(const std::vector<std::string>& paths);

}  // namespace profiles
