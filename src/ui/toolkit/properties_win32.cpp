#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "platform/wide_text.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/toolkit_state_win32.h"

using platform::widen;
using platform::narrow;

namespace toolkit {

using namespace detail;

namespace {

std::wstring windowText(HWND hwnd) {
  if (!hwnd) return {};
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

void move(ControlId id, const Bounds& b, UINT flags) {
  if (HWND hwnd = find(id)) SetWindowPos(hwnd, nullptr, b.left, b.top, b.width, b.height, flags | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

std::string caption(ControlId id) { return narrow(windowText(find(id))); }

void setCaption(ControlId id, std::string_view text) {
  if (HWND hwnd = find(id)) SetWindowTextW(hwnd, widen(text).c_str());
}

std::string content(ControlId id) { return caption(id); }

void setContent(ControlId id, std::string_view text) { setCaption(id, text); }

int selection(ControlId id) {
  HWND hwnd = find(id);
  return hwnd ? static_cast<int>(SendMessageW(hwnd, CB_GETCURSEL, 0, 0)) : -1;
}

void setSelection(ControlId id, int index) {
  HWND hwnd = find(id);
  if (!hwnd) return;
  const int count = static_cast<int>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0));
  index = std::clamp(index, -1, std::max(count - 1, -1));
  SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool disabled(ControlId id) {
  HWND hwnd = find(id);
  return hwnd && !IsWindowEnabled(hwnd);
}

void setDisabled(ControlId id, bool isDisabled) {
  HWND hwnd = find(id);
  if (!hwnd) return;
  if (isDisabled) releaseFocusBeforeDisable(hwnd);
  EnableWindow(hwnd, isDisabled ? FALSE : TRUE);
  if (!isDisabled) returnFocusAfterEnable(hwnd);
}

void setFontPoints(ControlId id, int points) {
  auto& controls = state().controls;
  auto it = controls.find(id);
  if (it == controls.end() || !IsWindow(it->second.hwnd) || points <= 0) return;
  if (it->second.fontPoints == points) return;  // the same font again would change nothing
  it->second.fontPoints = points;
  HFONT font = state().fonts.get(MulDiv(points, kDesignDpi, 72));
  SendMessageW(it->second.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

Bounds bounds(ControlId id) {
  HWND hwnd = find(id);
  RECT r;
  if (!hwnd || !GetWindowRect(hwnd, &r)) return {};
  if (HWND parent = GetParent(hwnd); parent && id != kMainWindow) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void setLeft(ControlId id, int left) {
  Bounds b = bounds(id);
  b.left = left;
  move(id, b, SWP_NOSIZE);
}

void setTop(ControlId id, int top) {
  Bounds b = bounds(id);
  b.top = top;
  move(id, b, SWP_NOSIZE);
}

void setWidth(ControlId id, int width) {
  Bounds b = bounds(id);
  b.width = width;
  move(id, b, SWP_NOMOVE);
}

void setHeight(ControlId id, int height) {
  Bounds b = bounds(id);
  b.height = height;
  move(id, b, SWP_NOMOVE);
}

void setInitialBounds(ControlId id, const Bounds& bounds) { state().initialBounds[id] = bounds; }

void addItem(ControlId id, std::string_view text, std::int32_t value) {
  HWND hwnd = find(id);
  if (!hwnd) return;
  const LRESULT index = SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(text).c_str()));
  if (index >= 0) SendMessageW(hwnd, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(value));
}

void clearItems(ControlId id) {
  if (HWND hwnd = find(id)) SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
}

std::string itemText(ControlId id, int index) {
  HWND hwnd = find(id);
  if (!hwnd || index < 0 || index >= static_cast<int>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0))) return {};
  const LRESULT length = SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return narrow(text);
}

void setTabName(ControlId tab, int tabNumber, std::string_view text) {
  HWND hwnd = find(tab);
  if (!hwnd || tabNumber < 1) return;
  std::wstring name = widen(text);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = name.data();
  SendMessageW(hwnd, TCM_SETITEMW, static_cast<WPARAM>(tabNumber - 1), reinterpret_cast<LPARAM>(&item));
}

void* nativeHandle(ControlId id) { return find(id); }

}  // namespace toolkit
