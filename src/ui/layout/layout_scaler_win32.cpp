#include "ui/layout/layout_scaler.h"

#include <windows.h>
#include <commctrl.h>

#include <utility>

namespace layout {

namespace {

constexpr UINT_PTR kSubclassId = 0x4C53;  // one scaler per container

bool isComboBox(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  return lstrcmpiW(name, L"ComboBox") == 0;
}

// The program's windows; a move that changes a container's size reaches its
// scaler through the container's size message.
class Windows : public LayoutHost {
 public:
  bool exists(void* window) override { return IsWindow(static_cast<HWND>(window)) != FALSE; }

  int heightToAsk(void* window, int height) override {
    HWND hwnd = static_cast<HWND>(window);
    if (!isComboBox(hwnd)) return height;
    // A combo box's height in a move includes its drop-down list, which keeps its own room.
    RECT closed, dropped;
    if (GetWindowRect(hwnd, &closed) &&
        SendMessageW(hwnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)))
      height += (dropped.bottom - dropped.top) - (closed.bottom - closed.top);
    return height;
  }

  void move(void* window, const Rect& to) override {
    MoveWindow(static_cast<HWND>(window), to.x, to.y, to.width, to.height, TRUE);
  }
};

LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM first, LPARAM second, UINT_PTR, DWORD_PTR self) {
  // No exception may unwind into Windows; a layout that failed leaves the
  // message to the window's own procedure.
  try {
    return static_cast<LRESULT>(reinterpret_cast<LayoutScaler*>(self)->onMessage(
        hwnd, message, static_cast<unsigned long long>(first), static_cast<long long>(second)));
  } catch (...) {
    return DefSubclassProc(hwnd, message, first, second);
  }
}

}  // namespace

LayoutScaler::~LayoutScaler() { detach(); }

bool LayoutScaler::attach(void* window, ScaledContents contents, bool limitsOn, std::optional<int> minWidth,
                          std::optional<int> minHeight, std::optional<int> maxWidth, std::optional<int> maxHeight) {
  HWND hwnd = static_cast<HWND>(window);
  RECT outer;
  if (!hwnd || !GetWindowRect(hwnd, &outer)) return false;
  window_ = hwnd;
  contents_ = std::move(contents);
  limitsOn_ = limitsOn;
  if (limitsOn) {
    limits_.minWidth = minWidth.value_or(outer.right - outer.left);
    limits_.minHeight = minHeight.value_or(outer.bottom - outer.top);
    limits_.maxWidth = maxWidth.value_or(GetSystemMetrics(SM_CXSCREEN));
    limits_.maxHeight = maxHeight.value_or(GetSystemMetrics(SM_CYSCREEN));
  }
  return SetWindowSubclass(hwnd, subclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

void LayoutScaler::hold(int clientWidth, int clientHeight) {
  held_ = true;
  heldWidth_ = clientWidth;
  heldHeight_ = clientHeight;
}

void LayoutScaler::release() {
  if (!held_) return;
  held_ = false;
  RECT client;
  if (!window_ || !GetClientRect(static_cast<HWND>(window_), &client)) return;
  if (client.right == heldWidth_ && client.bottom == heldHeight_) return;
  Windows windows;
  contents_.resize(windows, client.right, client.bottom);
}

long long LayoutScaler::onMessage(void* window, unsigned message, unsigned long long first, long long second) {
  HWND hwnd = static_cast<HWND>(window);
  const auto wParam = static_cast<WPARAM>(first);
  const auto lParam = static_cast<LPARAM>(second);
  switch (message) {
    case WM_SIZE:
      if (held_) {
        if (contents_.hook && contents_.clientWidth > 0 && contents_.clientHeight > 0)
          contents_.hook(sizeRatio(LOWORD(lParam), contents_.clientWidth),
                         sizeRatio(HIWORD(lParam), contents_.clientHeight));
      } else {
        Windows windows;
        contents_.resize(windows, LOWORD(lParam), HIWORD(lParam));
      }
      break;
    case WM_GETMINMAXINFO:
      if (limitsOn_) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {limits_.minWidth, limits_.minHeight};
        info->ptMaxTrackSize = {limits_.maxWidth, limits_.maxHeight};
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, subclassProc, kSubclassId);
      window_ = nullptr;
      break;
    default:
      break;
  }
  return static_cast<long long>(DefSubclassProc(hwnd, message, wParam, lParam));
}

void LayoutScaler::detach() {
  if (window_ && IsWindow(static_cast<HWND>(window_)))
    RemoveWindowSubclass(static_cast<HWND>(window_), subclassProc, kSubclassId);
  window_ = nullptr;
  held_ = false;
  contents_ = {};
}

}  // namespace layout
