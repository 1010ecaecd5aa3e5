// The form's windows as numbers, before any of them exists: where each stands
// in its parent's client area, and how scalers attached to some of them move
// the rest. The window is then made where the placement and its scalers would
// have moved it, once, instead of being moved there pass after pass.
//
// A move here changes numbers only; a container whose client size changes runs
// its scaler inside the move, as its size message would. Hooks are not run:
// the model lays out places, and a hook that laid windows out itself would
// not be followed.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ui/layout/layout_scaler.h"
#include "ui/layout/placement.h"

namespace layout {

class FormModel : public LayoutHost {
 public:
  struct Window {
    int id = 0;
    int parent = 0;                       // ignored for the first window, the top one
    Rect place;                           // in the parent's client area (the top window: on the screen)
    int frameWidth = 0, frameHeight = 0;  // outer size less client size
    bool keepsHeight = false;             // a move leaves its height (a closed combo box)
  };

  // Parents before their children; siblings in their z-order, top first (the
  // order they are made in).
  explicit FormModel(const std::vector<Window>& windows);

  // Records every window inside this one, its own contents before it, at the
  // current client size: what a scaler attached now would record.
  void attach(int id);

  // The outer size as a move of the system sets it.
  void resize(int id, int width, int height);
  void moveTo(int id, int x, int y);
  // The size message at the current size (a top-level window's first showing sends one).
  void sizeMessage(int id);

  Rect place(int id) const;
  std::pair<int, int> clientSize(int id) const;
  // The records of the scaler attached to the window, by ID, and its client size when they were taken.
  std::vector<std::pair<int, Rect>> records(int id) const;
  std::pair<int, int> recordedClientSize(int id) const;

  bool exists(void* window) override;
  int heightToAsk(void* window, int height) override;
  void move(void* window, const Rect& to) override;

 private:
  struct Node {
    Window window;
    std::vector<Node*> children;
    ScaledContents contents;
    bool scaled = false;
  };

  Node* find(int id) const;
  void setPlace(Node& node, const Rect& to);
  void record(const Node& container, std::vector<ChildRecord>& out) const;

  std::vector<std::unique_ptr<Node>> nodes_;
};

// The top window of a model as the placement sizes and places it, bounded by
// its size limits as the system bounds a window.
class PlacedModelWindow : public PlacedWindow {
 public:
  PlacedModelWindow(FormModel& model, int id, const SizeLimits& limits)
      : model_(model), id_(id), limits_(limits) {}
  void setWidth(int width) override;
  void setHeight(int height) override;
  void setTop(int top) override;
  void setLeft(int left) override;
  Rect bounds() const override { return model_.place(id_); }

 private:
  FormModel& model_;
  int id_;
  SizeLimits limits_;
};

}  // namespace layout
