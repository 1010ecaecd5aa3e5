// Keeps the windows inside a container in proportion to the container's size.
//
// The records say where every window inside the container stands at one client
// size of the container; on each size change of the container every window is
// moved from its record, so rounding never accumulates. The main window's
// scaler also answers the size-limit query.
#pragma once

#include <optional>
#include <vector>

#include "ui/layout/placement.h"

namespace layout {

// Called on every size change before the moves; nonzero means it laid the
// windows out itself.
using ResizeHook = int (*)(float ratioX, float ratioY);

struct ChildRecord {
  void* window = nullptr;
  Rect place;  // inside its own parent's client area, outer size
};

// The windows a scaler moves: the program's, or a model of the form worked out
// before they exist (form_model.h).
class LayoutHost {
 public:
  virtual ~LayoutHost() = default;
  virtual bool exists(void* window) = 0;
  // The height a move asks for where the record gives this one: a window with
  // room of its own below it (a combo box's list) asks for that room as well.
  virtual int heightToAsk(void* window, int height) = 0;
  // A container that changes size runs its own scaler inside the move.
  virtual void move(void* window, const Rect& to) = 0;
};

// A container's records, the client size they were taken at, and its hook.
struct ScaledContents {
  std::vector<ChildRecord> records;  // a window's own contents come before it
  int clientWidth = 0, clientHeight = 0;
  ResizeHook hook = nullptr;

  // At a new client size: the hook, then every window from its record.
  void resize(LayoutHost& host, int width, int height) const;
};

class LayoutScaler {
 public:
  LayoutScaler() = default;
  ~LayoutScaler();
  LayoutScaler(const LayoutScaler&) = delete;
  LayoutScaler& operator=(const LayoutScaler&) = delete;

  // window: the container's native handle. Limits left out: the minimum is the
  // window's size now and the maximum the screen's.
  bool attach(void* window, ScaledContents contents, bool limitsOn = true, std::optional<int> minWidth = {},
              std::optional<int> minHeight = {}, std::optional<int> maxWidth = {},
              std::optional<int> maxHeight = {});
  // Reinstalls the container's previous handler (if it is still there) and frees the records.
  void detach();

  bool attached() const { return window_ != nullptr; }

  // While held, a size change runs the hook and moves nothing: the windows were
  // made where the sizes to come put them. On release, a client size other than
  // the one they were made for is laid out as any size change is.
  void hold(int clientWidth, int clientHeight);
  void release();

  // The container's message handler while attached (an implementation detail of the subclassing).
  long long onMessage(void* window, unsigned message, unsigned long long first, long long second);

 private:
  void* window_ = nullptr;
  ScaledContents contents_;
  bool limitsOn_ = true;
  SizeLimits limits_;
  bool held_ = false;
  int heldWidth_ = 0, heldHeight_ = 0;  // the client size the windows were made for
};

}  // namespace layout
