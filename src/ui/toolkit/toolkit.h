// The window toolkit: builds the main window from its form and gives the rest
// of the program controls by ID (captions, contents, selections, items,
// disabled state), events, message boxes, balloon tips and the event pump.
// Texts are UTF-8 here; nothing outside this layer touches a window handle,
// except the layout code that has to move windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/form_types.h"

namespace toolkit {

// Of the main window at start-up, in this order: Creating (the window exists, hidden, its
// controls do not yet), Created (the controls exist), Shown (shown and drawn).
enum class Event { Creating, Created, Shown, Destroying, Clicked, TextChanged, DropDown, ItemSelected };

using Handler = std::function<void()>;

// Start-up and the end of the program.
bool initialise();
void addEndRoutine(void (*routine)());  // kept once; run by runEndRoutines
void runEndRoutines();                  // after the windows are gone
bool loadMainWindow(const Form& form);  // builds the main window; its start-up events run inside
bool mainWindowExists();
void runEventLoop();                    // until the main window has gone
void processEvents();                   // dispatch what is waiting, for 20 ms at most; stops before a quit

void on(ControlId id, Event event, Handler handler);
// Ctrl+letter (A to Z, either case) while the main window has the keyboard,
// inside the program's waits too; a registered letter no longer reaches the
// control with the focus. Once per press: a held key does not repeat it.
void onShortcut(char letter, Handler handler);

// The main window's system menu: items after one separator. Choosing one, or
// a WM_SYSCOMMAND with its ID from anywhere, runs the handler. IDs are
// multiples of 16, as system commands must be.
void addSystemMenuItem(unsigned commandId, std::string_view text);
void onSystemCommand(unsigned commandId, Handler handler);

// Files dropped onto the main window, as UTF-8 paths; the window takes drops
// from the first call on.
using DropHandler = std::function<void(const std::vector<std::string>&)>;
void onFilesDropped(DropHandler handler);

// Work handed to the window thread from another thread: two plain numbers,
// never a pointer (any process can post to the window). post() is safe from
// any thread and returns false once the window has gone.
using PostedHandler = std::function<void(std::uintptr_t, std::intptr_t)>;
void onPosted(unsigned channel, PostedHandler handler);
bool post(unsigned channel, std::uintptr_t first, std::intptr_t second);

// Properties. kMainWindow names the main window (its caption is the title).
std::string caption(ControlId id);
void setCaption(ControlId id, std::string_view text);
std::string content(ControlId id);
void setContent(ControlId id, std::string_view text);  // raises TextChanged inside
int selection(ControlId id);
void setSelection(ControlId id, int index);             // clamped; raises nothing
bool disabled(ControlId id);
void setDisabled(ControlId id, bool disabled);
void setFontPoints(ControlId id, int points);

// Geometry in pixels: left and top inside the parent's client area (on the
// screen for the main window), outer width and height. Each write is one move.
struct Bounds { int left = 0, top = 0, width = 0, height = 0; };
Bounds bounds(ControlId id);
void setLeft(ControlId id, int left);
void setTop(ControlId id, int top);
void setWidth(ControlId id, int width);
void setHeight(ControlId id, int height);
// Where a control is made instead of its design place; in the Creating event.
void setInitialBounds(ControlId id, const Bounds& bounds);

// Combo boxes.
void addItem(ControlId id, std::string_view text, std::int32_t value);
void clearItems(ControlId id);
std::string itemText(ControlId id, int index);  // empty when out of range

// Tab control, tabs counted from 1.
void setTabName(ControlId tab, int tabNumber, std::string_view text);

void* nativeHandle(ControlId id);

// Modal for the whole program, one OK button, no icon, no owner.
void messageBox(std::string_view title, std::string_view text);

// The system's standard file dialogs, owned by the main window, with one
// filter ("*.json"); the chosen path (UTF-8), or nothing when cancelled.
struct FileDialog {
  std::string_view title;
  std::string_view filterName;  // e.g. "Parameter files (*.json)"
  std::string_view pattern;     // e.g. "*.json"
  std::string_view extension;   // added to a typed name without one, e.g. "json"
};
std::optional<std::string> askFileToSave(const FileDialog& dialog);
std::optional<std::string> askFileToOpen(const FileDialog& dialog);

// iconIndex -1: no icon.
void attachBalloonTip(ControlId tip, ControlId target, std::string_view text, int iconIndex);

}  // namespace toolkit
