#include "serial/registry_reader.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/scoped_win32.h"
#include "platform/wide_text.h"

namespace serial {

namespace {

// Read only; null when the path names no known root or the key cannot be opened.
platform::ScopedKey openKeyByPath(const std::string& keyPath) {
  const auto slash = keyPath.find('\\');
  if (slash == std::string::npos) return {};
  std::string root = keyPath.substr(0, slash);
  std::transform(root.begin(), root.end(), root.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  HKEY base;
  if (root == "HKEY_CLASSES_ROOT") base = HKEY_CLASSES_ROOT;
  else if (root == "HKEY_CURRENT_USER") base = HKEY_CURRENT_USER;
  else if (root == "HKEY_LOCAL_MACHINE") base = HKEY_LOCAL_MACHINE;
  else if (root == "HKEY_USERS") base = HKEY_USERS;
  else if (root == "HKEY_CURRENT_CONFIG") base = HKEY_CURRENT_CONFIG;
  else return {};
  HKEY key = nullptr;
  if (RegOpenKeyExW(base, platform::widen(keyPath.substr(slash + 1)).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  return platform::ScopedKey(key);
}

}  // namespace

RegistryValues RegistryReader::enumRegistryValues(const std::string& keyPath) const {
  RegistryValues out;
  const platform::ScopedKey key = openKeyByPath(keyPath);
  if (!key) return out;
  out.count = 0;
  DWORD valueCount = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &longestName,
                       &longestData, nullptr, nullptr) != ERROR_SUCCESS)
    return out;
  for (DWORD index = 0; index < valueCount; ++index) {
    std::wstring name(static_cast<std::size_t>(longestName) + 1, L'\0');
    // Room for one more character than the longest value: its zero, if it lacks one.
    std::wstring data(static_cast<std::size_t>(longestData) / sizeof(wchar_t) + 2, L'\0');
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    DWORD type = 0;
    if (RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                      &size) != ERROR_SUCCESS)
      continue;
    name.resize(nameLength);
    data.resize(std::min<std::size_t>(data.size() - 1, size / sizeof(wchar_t)));
    if (const auto zero = data.find(L'\0'); zero != std::wstring::npos) data.resize(zero);
    out.names.push_back(platform::narrow(name));
    out.data.push_back(type == REG_SZ || type == REG_EXPAND_SZ ? platform::narrow(data) : std::string());
    out.types.push_back(type);
  }
  out.count = static_cast<std::int32_t>(out.names.size());
  return out;
}

}  // namespace serial
