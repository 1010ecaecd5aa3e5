/*
 * Implements the toolkit interface on Win32. `initialise` registers a main-window class and a
 * frame-box class. `loadMainWindow` then builds the window and each designed control from the form
 * table, recording every child's handle, kind and point size in one process-wide `State` keyed by
 * control ID. Both window procedures send `WM_COMMAND` through `dispatchCommand`, which turns
 * notification codes into Events for the handlers registered with `on`; a tab change on 选择夹1 shows
 * its page box. Other threads use `post`, which queues a `WM_APP`-based message that the UI thread
 * hands to the channel's `onPosted` handler. `runEndRoutines` destroys the windows, runs the end
 * routines and frees fonts last.
 */
#include "ui/toolkit/toolkit.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "ui/main_window/form_table.h"
#include "platform/wide_text.h"

using platform::widen;
using platform::narrow;

namespace toolkit {

namespace {

// Class names registered by `registerClasses` and used by `loadMainWindow` and `createControl`;
// both must match.
constexpr wchar_t kMainClass[] = L"MultiMasterSetupWindow";
constexpr wchar_t kFrameClass[] = L"MultiMasterSetupFrame";
constexpr wchar_t kFontFace[] = L"微软雅黑";
constexpr UINT kPostedBase = WM_APP;  // WM_APP + channel: wParam and lParam carry the two words
// Channels 0 to 63 map to messages `WM_APP` to `WM_APP`+63; `post` refuses channel 64 or above.
constexpr unsigned kPostedChannels = 64;
constexpr int kDesignDpi = 96;               // the form is laid out in pixels at 96 dpi
constexpr int kComboListHeight = 240;        // drop-down part of a closed 32-pixel combo box

// One entry per created control; `kind` decides which notifications `dispatchCommand` maps, and
// `fontPoints` stays 0 when the design gave no font.
struct ControlEntry {
  HWND hwnd = nullptr;
  form::Kind kind = form::Kind::Label;
  int fontPoints = 0;
};

// Fonts shared by every control of the same pixel height; freed at the end.
class FontCache {
 public:
  // A size is created once and then reused; a failed `CreateFontW` is cached too, so that size
  // keeps yielding null. The negative height asks GDI for character height rather than cell
  // height.
  HFONT get(int pixels) {
    auto it = fonts_.find(pixels);
    if (it != fonts_.end()) return it->second;
    HFONT font = CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, kFontFace);
    fonts_.emplace(pixels, font);
    return font;
  }
  // Called by `runEndRoutines` after the windows are destroyed, so no control still selects these
  // fonts.
  void clear() {
    for (auto& [pixels, font] : fonts_)
      if (font) DeleteObject(font);
    fonts_.clear();
  }
  ~FontCache() { clear(); }

 private:
  std::map<int, HFONT> fonts_;
};

// Every accessor reaches this one function-local static through `state()`; only `postTarget` is
// meant for other threads.
struct State {
  HINSTANCE instance = nullptr;
  HWND mainWindow = nullptr;
  // Cleared on `WM_NCDESTROY`, so each lookup by ID fails once the main window is gone.
  std::map<int, ControlEntry> controls;  // by control ID
  // One handler per (control, event) pair; a later `on` for the same pair replaces it.
  std::map<std::pair<int, Event>, Handler> handlers;
  std::map<unsigned, PostedHandler> postedHandlers;
  std::vector<void (*)()> endRoutines;
  // Tooltip popups made by `attachBalloonTip`, kept so `runEndRoutines` can destroy them.
  std::vector<HWND> tips;
  FontCache fonts;
};

State& state() {
  static State s;
  return s;
}

// The main window handle as other threads see it.
std::atomic<HWND> postTarget{nullptr};

// A missing or empty handler makes the event a no-op.
void raise(int id, Event event) {
  auto& handlers = state().handlers;
  auto it = handlers.find({id, event});
  if (it == handlers.end() || !it->second) return;
  // Copy: a handler may register or replace handlers while it runs.
  Handler handler = it->second;
  handler();
}

// 窗口 names the main window. An unknown ID, or one whose window was destroyed, gives null, and each
// public accessor treats null as "do nothing".
HWND find(ControlId id) {
  if (id == 窗口) return state().mainWindow;
  auto& controls = state().controls;
  auto it = controls.find(id);
  if (it == controls.end() || !IsWindow(it->second.hwnd)) return nullptr;
  return it->second.hwnd;
}

// Unlike `find`, does not check `IsWindow`; the pointer stays valid until that map element is
// erased or the map is cleared.
const ControlEntry* entry(ControlId id) {
  auto& controls = state().controls;
  auto it = controls.find(id);
  return it == controls.end() ? nullptr : &it->second;
}

std::wstring windowText(HWND hwnd) {
  if (!hwnd) return {};
  // The buffer holds length plus a terminator; the resize keeps only what was copied, so a failed
  // copy yields an empty string.
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// Notifications from any depth reach the program's handlers: frame boxes pass
// them on to here, whatever the control's parent.
void dispatchCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the control ID and the high word the notification code.
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  const ControlEntry* e = entry(static_cast<ControlId>(id));
  // The sender must be the registered window itself: menu and accelerator commands (`lParam` 0)
  // and foreign windows reusing an ID are ignored.
  if (!e || reinterpret_cast<HWND>(lParam) != e->hwnd) return;
  switch (e->kind) {
    case form::Kind::Button:
    case form::Kind::CheckBox:
      // A click posted to a disabled button still arrives under some hosts;
      // a person cannot click a disabled button, so neither can a message.
      if (code == BN_CLICKED && IsWindowEnabled(e->hwnd)) raise(id, Event::Clicked);
      break;
    case form::Kind::EditBox:
      if (code == EN_CHANGE) raise(id, Event::TextChanged);
      break;
    case form::Kind::ComboBox:
      // `CBN_SELENDOK` comes from a user's choice in the list, not from `CB_SETCURSEL`, so
      // `setSelection` raises no `ItemSelected`.
      if (code == CBN_SELENDOK) raise(id, Event::ItemSelected);
      else if (code == CBN_DROPDOWN) raise(id, Event::DropDown);
      break;
    default:
      break;
  }
}

// Shows the page box whose index matches the tab's selection and hides the rest; a selection of -1
// hides every page. Pages must be listed in tab-insertion order, as `createControl` inserts them.
void showTabPage(HWND tab) {
  const int current = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
  for (int i = 0; i < static_cast<int>(std::size(form::kTabPages)); ++i) {
    if (HWND page = find(form::kTabPages[i].pageBox)) ShowWindow(page, i == current ? SW_SHOW : SW_HIDE);
  }
}

bool handleNotify(LPARAM lParam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // Only a selection change on the 选择夹1 tab control is handled; other notifications go to
  // `DefWindowProcW`.
  if (header && header->code == static_cast<UINT>(TCN_SELCHANGE) && header->hwndFrom == find(选择夹1)) {
    showTabPage(header->hwndFrom);
    return true;
  }
  return false;
}

// Frame boxes parent nested controls, so their `WM_COMMAND` and `WM_NOTIFY` are handled exactly as
// the main window does; painting draws an etched border over the class background.
LRESULT frameProcBody(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      dispatchCommand(wParam, lParam);
      return 0;
    case WM_NOTIFY:
      if (handleNotify(lParam)) return 0;
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT mainProcBody(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The posted range is tested first. `WM_APP`+3, for example, runs channel 3's handler; a channel
  // without a handler is swallowed.
  if (message >= kPostedBase && message < kPostedBase + kPostedChannels) {
    auto& handlers = state().postedHandlers;
    auto it = handlers.find(message - kPostedBase);
    if (it != handlers.end() && it->second) {
      PostedHandler handler = it->second;
      handler(static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam));
    }
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      dispatchCommand(wParam, lParam);
      return 0;
    case WM_NOTIFY:
      if (handleNotify(lParam)) return 0;
      break;
    // Raised before `postTarget` is cleared, so posts made by the Destroying handler still queue;
    // `PostQuitMessage` then ends `runEventLoop`.
    case WM_DESTROY:
      // Children still exist here: the will-be-destroyed event may use them.
      raise(窗口, Event::Destroying);
      postTarget.store(nullptr);
      PostQuitMessage(0);
      return 0;
    // Last message the window receives: clearing `mainWindow` makes `mainWindowExists` false, and
    // clearing `controls` drops every child handle.
    case WM_NCDESTROY:
      state().mainWindow = nullptr;
      state().controls.clear();
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// No exception may cross into Windows: it would unwind through system frames.
// A handler that throws has failed; the window goes on with the next message.
template <LRESULT (*Body)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK guarded(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Each `Body` gives a distinct `WNDPROC` instance; a caught exception answers 0 for that
  // message.
  try {
    return Body(hwnd, message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

// Bauds and parities carry item data 0; design ports carry their number, so "COM3" holds 3. A
// negative index (add failed) skips the data.
void addDesignItems(HWND combo, form::Items items) {
  auto add = [combo](std::wstring_view text, LPARAM value) {
    const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::wstring(text).c_str()));
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), value);
  };
  switch (items) {
    case form::Items::Bauds:
      for (auto text : form::kBauds) add(widen(text), 0);
      break;
    case form::Items::Parities:
      for (auto text : form::kParities) add(widen(text), 0);
      break;
    case form::Items::DesignPorts:
      for (int n = 1; n <= 9; ++n) add(L"COM" + std::to_wstring(n), n);
      break;
    case form::Items::None:
      break;
  }
}

// The closed combo box takes the design height; the drop-down list gets room
// of its own below it. Hosts differ in the frame around the selection field,
// and some report another item height than was set, so the item height is
// found by measuring; combo boxes of the same font and height share the result.
void fitComboHeight(HWND combo, int height, int fontPixels) {
  // Shared across every call: once a (height, font) pair has converged, later combo boxes start
  // from that item height.
  static std::map<std::pair<int, int>, LRESULT> fitted;
  const auto key = std::make_pair(height, fontPixels);
  // `wParam` -1 addresses the selection field, whose height sets the closed box height.
  LRESULT itemHeight = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (auto it = fitted.find(key); it != fitted.end()) {
    itemHeight = it->second;
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), itemHeight);
  }
  // Adds the height gap to the item height, at most four times. Example: design 32, window 30,
  // item 18 gives delta 2, item 20; if the window then measures 32, 20 is recorded. Without
  // convergence nothing is recorded.
  for (int attempt = 0; attempt < 4 && itemHeight > 0; ++attempt) {
    RECT r;
    GetWindowRect(combo, &r);
    const int delta = height - (r.bottom - r.top);
    if (delta == 0) {
      fitted[key] = itemHeight;
      return;
    }
    // An item height of zero or less is never set; the box keeps its current height.
    if (itemHeight + delta <= 0) return;
    itemHeight += delta;
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), itemHeight);
  }
}

// `c.id` becomes the child window ID. Balloon tips make no window, so `loadMainWindow` records no
// entry for them.
HWND createControl(const form::Control& c, HWND parent) {
  const std::wstring text = widen(c.text);
  const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id));
  const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  HWND hwnd = nullptr;
  switch (c.kind) {
    case form::Kind::Label:
      hwnd = CreateWindowExW(0, L"STATIC", text.c_str(), child | SS_LEFT | SS_NOTIFY, c.x, c.y, c.width,
                             c.height, parent, id, state().instance, nullptr);
      break;
    case form::Kind::EditBox:
      hwnd = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text.c_str(), child | WS_TABSTOP | ES_AUTOHSCROLL, c.x,
                             c.y, c.width, c.height, parent, id, state().instance, nullptr);
      break;
    case form::Kind::ComboBox:
      // The requested height includes room for the drop-down list; `fitComboHeight` then brings
      // the closed part to `c.height`.
      hwnd = CreateWindowExW(0, L"COMBOBOX", nullptr, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, c.x, c.y,
                             c.width, c.height + kComboListHeight, parent, id, state().instance, nullptr);
      break;
    case form::Kind::Button:
      hwnd = CreateWindowExW(0, L"BUTTON", text.c_str(), child | WS_TABSTOP | BS_PUSHBUTTON, c.x, c.y, c.width,
                             c.height, parent, id, state().instance, nullptr);
      break;
    case form::Kind::CheckBox:
      hwnd = CreateWindowExW(0, L"BUTTON", text.c_str(), child | WS_TABSTOP | BS_AUTOCHECKBOX, c.x, c.y, c.width,
                             c.height, parent, id, state().instance, nullptr);
      break;
    case form::Kind::TabControl:
      hwnd = CreateWindowExW(0, WC_TABCONTROLW, nullptr, child | WS_CLIPCHILDREN | WS_TABSTOP, c.x, c.y, c.width,
                             c.height, parent, id, state().instance, nullptr);
      break;
    case form::Kind::FrameBox:
      hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, kFrameClass, nullptr, child | WS_CLIPCHILDREN, c.x, c.y,
                             c.width, c.height, parent, id, state().instance, nullptr);
      break;
    case form::Kind::BalloonTip:
      return nullptr;  // not a window of the form; attached later to its label
  }
  if (!hwnd) return nullptr;
  // No redraw is requested: the main window is not shown until `loadMainWindow` finishes.
  if (c.fontPixels > 0) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(state().fonts.get(c.fontPixels)), FALSE);
  if (c.kind == form::Kind::ComboBox) {
    addDesignItems(hwnd, c.items);
    // Measured after the font is set, so the measurement sees the final font.
    fitComboHeight(hwnd, c.height, c.fontPixels);
  }
  if (c.kind == form::Kind::TabControl) {
    for (int i = 0; i < static_cast<int>(std::size(form::kTabPages)); ++i) {
      std::wstring name = widen(form::kTabPages[i].name);
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      // `pszText` is non-const, so a mutable local copy is passed.
      item.pszText = name.data();
      SendMessageW(hwnd, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
  }
  return hwnd;
}

// Both classes route through `guarded`; icon resource 1 comes from the module. Returns false if
// either registration fails.
bool registerClasses() {
  WNDCLASSEXW main{};
  main.cbSize = sizeof main;
  main.lpfnWndProc = guarded<mainProcBody>;
  main.hInstance = state().instance;
  main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  main.hIcon = LoadIconW(state().instance, MAKEINTRESOURCEW(1));
  main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  main.lpszClassName = kMainClass;
  WNDCLASSEXW frame{};
  frame.cbSize = sizeof frame;
  frame.lpfnWndProc = guarded<frameProcBody>;
  frame.hInstance = state().instance;
  frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  frame.lpszClassName = kFrameClass;
  return RegisterClassExW(&main) != 0 && RegisterClassExW(&frame) != 0;
}

}  // namespace

// Must run before `loadMainWindow`, which needs the instance handle and both classes. The tab and
// bar classes cover the tab control and the tooltips.
bool initialise() {
  state().instance = GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  return registerClasses();
}

// Adding the same routine twice still runs it once.
void addEndRoutine(void (*routine)()) {
  auto& routines = state().endRoutines;
  if (std::find(routines.begin(), routines.end(), routine) == routines.end()) routines.push_back(routine);
}

// Destroying the main window first lets its Destroying handler see every child; fonts go last,
// after no window can still use them.
void runEndRoutines() {
  if (state().mainWindow) DestroyWindow(state().mainWindow);
  for (HWND tip : state().tips)
    if (IsWindow(tip)) DestroyWindow(tip);
  state().tips.clear();
  // Moved out so a routine that adds routines does not alter the vector being walked; those
  // additions wait for a later call.
  auto routines = std::move(state().endRoutines);
  state().endRoutines.clear();
  for (auto routine : routines) routine();
  state().fonts.clear();
}

// Controls are made in form order and a control is skipped when its parent is not yet made, so
// parents must precede children. The window stays hidden until the Created handler has run.
bool loadMainWindow() {
  const auto& design = form::kWindow;
  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, kMainClass, widen(design.title).c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, design.x, design.y, design.width,
                                design.height, nullptr, nullptr, state().instance, nullptr);
  if (!window) return false;
  state().mainWindow = window;
  // Published before the children exist, so posts made during creation reach the window.
  postTarget.store(window);
  for (const auto& c : form::controls()) {
    HWND parent = find(c.parent);
    if (!parent) continue;
    if (HWND hwnd = createControl(c, parent))
      state().controls[c.id] = ControlEntry{hwnd, c.kind, c.fontPixels > 0 ? MulDiv(c.fontPixels, 72, kDesignDpi) : 0};
  }
  if (HWND tab = find(选择夹1)) showTabPage(tab);
  raise(窗口, Event::Created);
  // The Created handler may have destroyed the window; it is then never shown.
  if (!mainWindowExists()) return false;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return true;
}

bool mainWindowExists() { return state().mainWindow != nullptr && IsWindow(state().mainWindow); }

void runEventLoop() {
  MSG msg;
  // Ends on `WM_QUIT`, on a `GetMessageW` error (-1), or once the main window is gone.
  while (mainWindowExists() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Drains queued messages without blocking, for handlers that run long; `WM_QUIT` stays queued so
// `runEventLoop` still ends on it.
void processEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (msg.message == WM_QUIT) return;  // left for the event loop to end on
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void on(ControlId id, Event event, Handler handler) { state().handlers[{id, event}] = std::move(handler); }

void onPosted(unsigned channel, PostedHandler handler) { state().postedHandlers[channel] = std::move(handler); }

// Callable from any thread. For example, channel 5 posts `WM_APP`+5; returns false with no window,
// an out-of-range channel, or a failed post.
bool post(unsigned channel, std::uintptr_t first, std::intptr_t second) {
  HWND target = postTarget.load();
  if (!target || channel >= kPostedChannels) return false;
  return PostMessageW(target, kPostedBase + channel, static_cast<WPARAM>(first), static_cast<LPARAM>(second)) != 0;
}

// An unknown or destroyed control reads as an empty string.
std::string caption(ControlId id) { return narrow(windowText(find(id))); }

void setCaption(ControlId id, std::string_view text) {
  if (HWND hwnd = find(id)) SetWindowTextW(hwnd, widen(text).c_str());
}

std::string content(ControlId id) { return caption(id); }

void setContent(ControlId id, std::string_view text) { setCaption(id, text); }

// -1 for a missing control, and also when nothing is selected.
int selection(ControlId id) {
  HWND hwnd = find(id);
  return hwnd ? static_cast<int>(SendMessageW(hwnd, CB_GETCURSEL, 0, 0)) : -1;
}

void setSelection(ControlId id, int index) {
  HWND hwnd = find(id);
  if (!hwnd) return;
  const int count = static_cast<int>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0));
  // Example: with 3 items, 7 becomes 2 and -5 becomes -1 (no selection); with no items every index
  // becomes -1.
  index = std::clamp(index, -1, std::max(count - 1, -1));
  SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// A missing control reads as enabled.
bool disabled(ControlId id) {
  HWND hwnd = find(id);
  return hwnd && !IsWindowEnabled(hwnd);
}

void setDisabled(ControlId id, bool isDisabled) {
  if (HWND hwnd = find(id)) EnableWindow(hwnd, isDisabled ? FALSE : TRUE);
}

// From the entry only: a destroyed control still reports its last size, and an unset one reports
// 0.
int fontPoints(ControlId id) {
  const ControlEntry* e = entry(id);
  return e ? e->fontPoints : 0;
}

// Non-positive and unchanged sizes are ignored. Points to pixels at 96 dpi: 12 pt gives 16 px,
// taken from the shared cache and redrawn at once.
void setFontPoints(ControlId id, int points) {
  auto& controls = state().controls;
  auto it = controls.find(id);
  if (it == controls.end() || !IsWindow(it->second.hwnd) || points <= 0) return;
  if (it->second.fontPoints == points) return;  // the same font again would change nothing
  it->second.fontPoints = points;
  HFONT font = state().fonts.get(MulDiv(points, kDesignDpi, 72));
  SendMessageW(it->second.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// Child rectangles are mapped into the parent's client coordinates; the main window stays in
// screen coordinates. A missing control gives default Bounds.
Bounds bounds(ControlId id) {
  HWND hwnd = find(id);
  RECT r;
  if (!hwnd || !GetWindowRect(hwnd, &r)) return {};
  if (HWND parent = GetParent(hwnd); parent && id != 窗口) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

namespace {

// Flags from the setters choose which half of `b` is ignored; Z order and activation never change.
void move(ControlId id, const Bounds& b, UINT flags) {
  if (HWND hwnd = find(id)) SetWindowPos(hwnd, nullptr, b.left, b.top, b.width, b.height, flags | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Reads the current bounds, changes one field and moves; `SWP_NOSIZE` keeps width and height as
// they are.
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

// `SWP_NOMOVE` keeps the position, so only the size changes.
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

void addItem(ControlId id, std::string_view text, std::int32_t value) {
  HWND hwnd = find(id);
  if (!hwnd) return;
  // Combo boxes here are created without sorting, so items are appended in call order; the value
  // is read back by `itemValue`.
  const LRESULT index = SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(text).c_str()));
  if (index >= 0) SendMessageW(hwnd, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(value));
}

void clearItems(ControlId id) {
  if (HWND hwnd = find(id)) SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
}

int itemCount(ControlId id) {
  HWND hwnd = find(id);
  return hwnd ? static_cast<int>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0)) : 0;
}

std::string itemText(ControlId id, int index) {
  HWND hwnd = find(id);
  // Out-of-range indexes and missing controls give an empty string; the resize drops the
  // terminator.
  if (!hwnd || index < 0 || index >= itemCount(id)) return {};
  const LRESULT length = SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return narrow(text);
}

std::int32_t itemValue(ControlId id, int index) {
  HWND hwnd = find(id);
  // -1 for a missing control or an out-of-range index.
  if (!hwnd || index < 0 || index >= itemCount(id)) return -1;
  return static_cast<std::int32_t>(SendMessageW(hwnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void setTabName(ControlId tab, int tabNumber, std::string_view text) {
  HWND hwnd = find(tab);
  // Tab numbers start at 1: tab 1 is index 0, and numbers below 1 are ignored.
  if (!hwnd || tabNumber < 1) return;
  std::wstring name = widen(text);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = name.data();
  SendMessageW(hwnd, TCM_SETITEMW, static_cast<WPARAM>(tabNumber - 1), reinterpret_cast<LPARAM>(&item));
}

void* nativeHandle(ControlId id) { return find(id); }

Size screenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

void messageBox(std::string_view text) {
  // Task-modal with no owner, shown only while the main window exists.
  if (!mainWindowExists()) return;  // nobody is left to read it
  MessageBoxW(nullptr, widen(text).c_str(), L"信息：", MB_OK | MB_TASKMODAL);
}

// Each call makes a new tooltip window tracked in `tips`. `TTF_IDISHWND` identifies the tool by
// the target's handle under its parent, and `TTF_SUBCLASS` lets the tooltip see the target's mouse
// messages.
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
  std::wstring wide = widen(text);
  TTTOOLINFOW info{};
  info.cbSize = sizeof info;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = GetParent(targetWindow);
  info.uId = reinterpret_cast<UINT_PTR>(targetWindow);
  info.lpszText = wide.data();
  SendMessageW(tipWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  // A maximum width of 320 pixels makes long text wrap onto several lines.
  SendMessageW(tipWindow, TTM_SETMAXTIPWIDTH, 0, 320);
  // A negative index leaves the tip without an icon or title.
  if (iconIndex >= 0) SendMessageW(tipWindow, TTM_SETTITLEW, static_cast<WPARAM>(iconIndex), reinterpret_cast<LPARAM>(L""));
}

}  // namespace toolkit
