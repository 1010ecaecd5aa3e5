#include "ui/layout/form_model.h"

#include <algorithm>

namespace layout {

namespace {

std::pair<int, int> clientSizeOf(const FormModel::Window& w) {
  return {std::max(0, w.place.width - w.frameWidth), std::max(0, w.place.height - w.frameHeight)};
}

}  // namespace

FormModel::FormModel(const std::vector<Window>& windows) {
  for (const Window& w : windows) {
    nodes_.push_back(std::make_unique<Node>(Node{w, {}, {}, false}));
    if (nodes_.size() == 1) continue;
    if (Node* parent = find(w.parent); parent && parent != nodes_.back().get())
      parent->children.push_back(nodes_.back().get());
  }
}

FormModel::Node* FormModel::find(int id) const {
  for (const auto& node : nodes_)
    if (node->window.id == id) return node.get();
  return nullptr;
}

void FormModel::record(const Node& container, std::vector<ChildRecord>& out) const {
  for (Node* child : container.children) {
    record(*child, out);
    out.push_back({child, child->window.place});
  }
}

void FormModel::attach(int id) {
  Node* node = find(id);
  if (!node) return;
  node->contents = {};
  record(*node, node->contents.records);
  std::tie(node->contents.clientWidth, node->contents.clientHeight) = clientSizeOf(node->window);
  node->scaled = true;
}

void FormModel::setPlace(Node& node, const Rect& to) {
  const auto before = clientSizeOf(node.window);
  // Sizes below zero are taken as zero, as a move of the system takes them.
  node.window.place = {to.x, to.y, std::max(0, to.width),
                       node.window.keepsHeight ? node.window.place.height : std::max(0, to.height)};
  const auto after = clientSizeOf(node.window);
  if (node.scaled && after != before) node.contents.resize(*this, after.first, after.second);
}

void FormModel::resize(int id, int width, int height) {
  if (Node* node = find(id)) setPlace(*node, {node->window.place.x, node->window.place.y, width, height});
}

void FormModel::moveTo(int id, int x, int y) {
  if (Node* node = find(id)) setPlace(*node, {x, y, node->window.place.width, node->window.place.height});
}

void FormModel::sizeMessage(int id) {
  Node* node = find(id);
  if (!node || !node->scaled) return;
  const auto [width, height] = clientSizeOf(node->window);
  node->contents.resize(*this, width, height);
}

Rect FormModel::place(int id) const {
  const Node* node = find(id);
  return node ? node->window.place : Rect{};
}

std::pair<int, int> FormModel::clientSize(int id) const {
  const Node* node = find(id);
  return node ? clientSizeOf(node->window) : std::pair{0, 0};
}

std::vector<std::pair<int, Rect>> FormModel::records(int id) const {
  std::vector<std::pair<int, Rect>> out;
  if (const Node* node = find(id))
    for (const ChildRecord& r : node->contents.records)
      out.emplace_back(static_cast<const Node*>(r.window)->window.id, r.place);
  return out;
}

std::pair<int, int> FormModel::recordedClientSize(int id) const {
  const Node* node = find(id);
  return node ? std::pair{node->contents.clientWidth, node->contents.clientHeight} : std::pair{0, 0};
}

bool FormModel::exists(void* window) { return window != nullptr; }

int FormModel::heightToAsk(void*, int height) { return height; }

void FormModel::move(void* window, const Rect& to) {
  if (window) setPlace(*static_cast<Node*>(window), to);
}

void PlacedModelWindow::setWidth(int width) {
  const Rect r = model_.place(id_);
  // The system bounds both sizes of every move by the limits.
  model_.resize(id_, boundedWidth(width, limits_), boundedHeight(r.height, limits_));
}

void PlacedModelWindow::setHeight(int height) {
  const Rect r = model_.place(id_);
  model_.resize(id_, boundedWidth(r.width, limits_), boundedHeight(height, limits_));
}

void PlacedModelWindow::setTop(int top) {
  const Rect r = model_.place(id_);
  model_.moveTo(id_, r.x, top);
}

void PlacedModelWindow::setLeft(int left) {
  const Rect r = model_.place(id_);
  model_.moveTo(id_, left, r.y);
}

}  // namespace layout
