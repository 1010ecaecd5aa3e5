// The floor under every window: one empty top-level window with the program's
// title and manifest, shown, and nothing else.
#include <windows.h>

#include "floor_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const WNDCLASSEXW cls = floors::windowClass(instance, L"StartupBareWindow");
  if (!RegisterClassExW(&cls)) return 1;
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"多主一从设置软件", WS_OVERLAPPEDWINDOW, 50, 50, 604, 755,
                                nullptr, nullptr, instance, nullptr);
  return window ? floors::showAndRun(window) : 1;
}
