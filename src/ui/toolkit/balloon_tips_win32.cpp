#include <windows.h>
#include <commctrl.h>

#include <string>

#include "platform/wide_text.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/toolkit_state_win32.h"

namespace toolkit {

using namespace detail;

void attachBalloonTip(ControlId tip, ControlId target, std::string_view text, int iconIndex) {
  (void)tip;
  HWND targetWindow = find(target);
  if (!targetWindow) return;
  HWND tipWindow = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                   WS_POPUP | TTS_NOPREFIX | TTS_BALLOON | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, state().mainWindow, nullptr,
                                   state().instance, nullptr);
  if (!tipWindow) return;
  state().tips.push_back(tipWindow);
  std::wstring wide = platform::widen(text);
  TTTOOLINFOW info{};
  info.cbSize = sizeof info;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = GetParent(targetWindow);
  info.uId = reinterpret_cast<UINT_PTR>(targetWindow);
  info.lpszText = wide.data();
  SendMessageW(tipWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  SendMessageW(tipWindow, TTM_SETMAXTIPWIDTH, 0, 320);
  if (iconIndex >= 0) SendMessageW(tipWindow, TTM_SETTITLEW, static_cast<WPARAM>(iconIndex), reinterpret_cast<LPARAM>(L""));
}

}  // namespace toolkit
