#include <windows.h>
#include <commdlg.h>

#include <string>

#include "platform/wide_text.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/toolkit_state_win32.h"

namespace toolkit {

using namespace detail;

namespace {

std::optional<std::string> ask(const FileDialog& dialog, bool saving) {
  if (!state().mainWindow) return std::nullopt;
  const std::wstring title = platform::widen(dialog.title);
  const std::wstring extension = platform::widen(dialog.extension);
  // name NUL pattern NUL NUL, as the dialog reads it
  std::wstring filter = platform::widen(dialog.filterName);
  filter.push_back(L'\0');
  filter += platform::widen(dialog.pattern);
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  // Room for the longest path the system takes.
  std::wstring path(32768, L'\0');

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = state().mainWindow;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = static_cast<DWORD>(path.size());
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The program's own working folder stays where it was whatever folder is browsed.
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
              (saving ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL chosen = saving ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!chosen) return std::nullopt;
  path.resize(wcsnlen(path.c_str(), path.size()));
  return platform::narrow(path);
}

}  // namespace

std::optional<std::string> askFileToSave(const FileDialog& dialog) { return ask(dialog, true); }

std::optional<std::string> askFileToOpen(const FileDialog& dialog) { return ask(dialog, false); }

}  // namespace toolkit
