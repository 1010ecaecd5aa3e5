#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/toolkit_state_win32.h"
#include "platform/scoped_win32.h"
#include "platform/wide_text.h"

namespace toolkit {

using namespace detail;

namespace {

HDROP noDrop() { return nullptr; }
BOOL finishDrop(HDROP drop) {
  DragFinish(drop);
  return TRUE;
}
using ScopedDrop = platform::Scoped<HDROP, finishDrop, noDrop>;

constexpr UINT kPostedBase = WM_APP;  // WM_APP + channel: wParam and lParam carry the two words
constexpr unsigned kPostedChannels = 64;

struct Registry {
  std::map<std::pair<int, Event>, Handler> handlers;
  std::map<unsigned, PostedHandler> postedHandlers;
  std::map<unsigned, Handler> systemCommands;
  DropHandler dropHandler;
  std::vector<void (*)()> endRoutines;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Notifications from any depth reach the program's handlers: frame boxes pass
// them on to here, whatever the control's parent.
void dispatchCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  const ControlEntry* e = entry(static_cast<ControlId>(id));
  if (!e || reinterpret_cast<HWND>(lParam) != e->hwnd) return;
  switch (e->kind) {
    case Kind::Button:
    case Kind::CheckBox:
      // A click posted to a disabled button still arrives under some hosts;
      // a person cannot click a disabled button, so neither can a message.
      if (code == BN_CLICKED && IsWindowEnabled(e->hwnd)) raise(id, Event::Clicked);
      break;
    case Kind::EditBox:
      if (code == EN_CHANGE) raise(id, Event::TextChanged);
      break;
    case Kind::ComboBox:
      if (code == CBN_SELENDOK) raise(id, Event::ItemSelected);
      else if (code == CBN_DROPDOWN) raise(id, Event::DropDown);
      break;
    default:
      break;
  }
}

bool handleSystemCommand(WPARAM wParam) {
  auto& commands = registry().systemCommands;
  auto it = commands.find(static_cast<unsigned>(wParam & 0xFFF0));
  if (it == commands.end() || !it->second) return false;
  Handler handler = it->second;
  handler();
  return true;
}

void handleDrop(HDROP handle) {
  std::vector<std::string> paths;
  ScopedDrop drop(handle);
  const UINT count = DragQueryFileW(drop.get(), 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop.get(), i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    if (DragQueryFileW(drop.get(), i, path.data(), length + 1) != length) continue;
    path.resize(length);
    paths.push_back(platform::narrow(path));
  }
  // Released before the handler runs: it may open a message box for a while.
  drop.reset();
  if (DropHandler handler = registry().dropHandler) handler(paths);
}

bool handleNotify(LPARAM lParam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->code == static_cast<UINT>(TCN_SELCHANGE) && isTabControl(header->hwndFrom)) {
    showTabPage(header->hwndFrom);
    return true;
  }
  return false;
}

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
  if (message >= kPostedBase && message < kPostedBase + kPostedChannels) {
    auto& handlers = registry().postedHandlers;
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
    case WM_SYSCOMMAND:
      if (handleSystemCommand(wParam)) return 0;
      break;
    case WM_DROPFILES:
      handleDrop(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_ACTIVATE:
      keepFocusOnActivate(wParam);
      return 0;
    case DM_GETDEFID:
      return focusedButtonAsDefault();
    case WM_DESTROY:
      // Children still exist here: the will-be-destroyed event may use them.
      raise(kMainWindow, Event::Destroying);
      postTarget.store(nullptr);
      PostQuitMessage(0);
      return 0;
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
LRESULT guarded(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return Body(hwnd, message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

}  // namespace

void detail::raise(int id, Event event) {
  auto& handlers = registry().handlers;
  auto it = handlers.find({id, event});
  if (it == handlers.end() || !it->second) return;
  // Copy: a handler may register or replace handlers while it runs.
  Handler handler = it->second;
  handler();
}

LRESULT CALLBACK detail::mainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return guarded<mainProcBody>(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK detail::frameWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return guarded<frameProcBody>(hwnd, message, wParam, lParam);
}

void addEndRoutine(void (*routine)()) {
  auto& routines = registry().endRoutines;
  if (std::find(routines.begin(), routines.end(), routine) == routines.end()) routines.push_back(routine);
}

void runEndRoutines() {
  if (state().mainWindow) DestroyWindow(state().mainWindow);
  for (HWND tip : state().tips)
    if (IsWindow(tip)) DestroyWindow(tip);
  state().tips.clear();
  auto routines = std::move(registry().endRoutines);
  registry().endRoutines.clear();
  for (auto routine : routines) routine();
  state().fonts.clear();
}

void runEventLoop() {
  MSG msg;
  while (mainWindowExists() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (translateKeyboard(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void processEvents() {
  // Received bytes come as one message each. On a busy machine they can arrive
  // faster than they are dispatched, and a loop until the queue is empty would
  // then hold a wait open as long as the instrument streams. What is left over
  // waits for the next call.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  MSG msg;
  while (std::chrono::steady_clock::now() < end && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (msg.message == WM_QUIT) return;  // left for the event loop to end on
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
    if (translateKeyboard(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void on(ControlId id, Event event, Handler handler) { registry().handlers[{id, event}] = std::move(handler); }

void onSystemCommand(unsigned commandId, Handler handler) {
  registry().systemCommands[commandId & 0xFFF0] = std::move(handler);
}

void onFilesDropped(DropHandler handler) {
  registry().dropHandler = std::move(handler);
  // What DragAcceptFiles does, without loading the shell's library before the
  // window is shown: only a drop needs it.
  HWND window = state().mainWindow;
  if (!window) return;
  SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_ACCEPTFILES);
  // The window runs elevated, and Windows keeps Explorer's drop (which is not)
  // out of an elevated window unless the window lets its messages in.
  constexpr UINT kCopyGlobalData = 0x0049;  // WM_COPYGLOBALDATA, which no header names
  for (UINT message : {UINT{WM_DROPFILES}, UINT{WM_COPYDATA}, kCopyGlobalData})
    ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}

void onPosted(unsigned channel, PostedHandler handler) { registry().postedHandlers[channel] = std::move(handler); }

bool post(unsigned channel, std::uintptr_t first, std::intptr_t second) {
  HWND target = postTarget.load();
  if (!target || channel >= kPostedChannels) return false;
  return PostMessageW(target, kPostedBase + channel, static_cast<WPARAM>(first), static_cast<LPARAM>(second)) != 0;
}

}  // namespace toolkit
