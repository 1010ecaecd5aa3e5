#include <windows.h>

#include "platform/wide_text.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/toolkit_state_win32.h"

namespace toolkit {

using namespace detail;

void addSystemMenuItem(unsigned commandId, std::string_view text) {
  HMENU menu = state().mainWindow ? GetSystemMenu(state().mainWindow, FALSE) : nullptr;
  if (!menu) return;
  // The program's items sit together after the system's own, behind one separator.
  static HMENU separated = nullptr;
  if (separated != menu) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    separated = menu;
  }
  AppendMenuW(menu, MF_STRING, commandId & 0xFFF0, platform::widen(text).c_str());
}

}  // namespace toolkit
