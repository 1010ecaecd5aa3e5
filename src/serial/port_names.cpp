#include "serial/port_names.h"

#include "serial/port_settings.h"

#include <algorithm>

namespace serial {

namespace {

bool isComName(std::string_view name) {
  if (name.size() < 4 || name.size() > 13 || name.substr(0, 3) != "COM") return false;
  for (char c : name.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::int32_t portNumberFromName(std::string_view name) {
  if (!isComName(name)) return 0;
  std::int64_t value = 0;
  for (char c : name.substr(3)) {
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(value);
}

std::string deviceNameForListedPort(std::string_view name) {
  const std::int32_t number = portNumberFromName(name);
  if (number > 0) return deviceNameForPort(number);
  if (name.empty()) return deviceNameForPort(1);
  return "\\\\.\\" + std::string(name);
}

std::string portKey(std::string_view name) {
  // Read as Windows reads a device name, or two spellings of one port would get
  // past the lock: \\.\ or \\?\ in either slash, separators doubled, trailing
  // spaces, dots and a DOS device's colon dropped.
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  std::size_t lead = 0;
  while (lead < name.size() && isSeparator(name[lead])) ++lead;
  if (lead >= 2 && lead + 1 < name.size() && (name[lead] == '.' || name[lead] == '?') && isSeparator(name[lead + 1])) {
    name.remove_prefix(lead + 1);
    while (!name.empty() && isSeparator(name.front())) name.remove_prefix(1);
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.' || name.back() == ':')) name.remove_suffix(1);
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (const std::int32_t number = portNumberFromName(key)) return "COM" + std::to_string(number);
  return key;
}

std::string deviceNameForUserPort(std::string_view name) {
  const std::string key = portKey(name);
  // A name of nothing but separators, spaces or dots is no port; opened as it
  // is, it fails, where an empty one would open COM1.
  if (key.empty()) return "\\\\.\\" + std::string(name);
  return deviceNameForListedPort(key);
}

bool portNameLess(std::string_view a, std::string_view b) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const std::size_t i0 = i, j0 = j;
      while (i < a.size() && isDigit(a[i])) ++i;
      while (j < b.size() && isDigit(b[j])) ++j;
      std::string_view x = a.substr(i0, i - i0), y = b.substr(j0, j - j0);
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal but for leading zeros: still one order
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return upper(x) == upper(y); });
}

std::string portNameFromData(std::string_view data) { return std::string(data.substr(0, data.find('\0'))); }

}  // namespace serial
