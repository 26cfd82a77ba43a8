/*
 * Keeps child widgets in step with their parent by recomputing each geometry from stored design
 * values. Placing a child records its design rectangle and edges; a resize of the parent, caught
 * by an event filter, or a changed design size or top shift then runs Apply over all of them. Each
 * result first takes the top shift and then follows the edges, one axis at a time. Nothing is
 * derived from a child's current geometry, so rounding does not add up over many resizes.
 */
#include "ui/edge_anchors.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

struct Span {
  int start;
  int length;
};

// Works for either axis: near is left or top, far is right or bottom. With a design extent of 400
// and an extent of 500, start 100 and length 50 become length 150 for both edges, or start 200 for
// far alone.
Span FollowAxis(int start, int length, bool near, bool far, int designExtent, int extent) {
  const int grown = extent - designExtent;
  if (near && far) return {start, std::max(0, length + grown)};
  if (far) return {start + grown, length};
  if (near) return {start, length};
  // Neither edge: the centre keeps its share of the parent, to the nearest pixel.
  if (designExtent <= 0) return {start, length};
  // In the same example the centre 125 moves to 156.25, so the start is 131.25, rounded to 131.
  const double centre = (start + length / 2.0) * extent / designExtent;
  return {static_cast<int>(std::lround(centre - length / 2.0)), length};
}

}  // namespace

EdgeAnchors::EdgeAnchors(QWidget* parent, QSize designSize)
    : QObject(parent), parent_(parent), designSize_(designSize) {
  parent_->installEventFilter(this);
}

void EdgeAnchors::Place(QWidget* child, QRect design, Qt::Edges edges) {
  children_.push_back({child, design, edges});
  // The parent may already differ from its design size, so the child is fitted to the current size
  // at once.
  child->setGeometry(Follow(Shifted(children_.back()), edges, designSize_, parent_->size()));
}

void EdgeAnchors::Replace(QWidget* child, QRect design) {
  for (Anchored& anchored : children_) {
    if (anchored.child != child) continue;
    anchored.design = design;
    child->setGeometry(Follow(Shifted(anchored), anchored.edges, designSize_, parent_->size()));
  }
}

void EdgeAnchors::SetDesignSize(QSize designSize) {
  if (designSize == designSize_) return;
  designSize_ = designSize;
  Apply(parent_->size());
}

void EdgeAnchors::SetTopShift(int shift) {
  if (shift == topShift_) return;
  topShift_ = shift;
  Apply(parent_->size());
}

QRect EdgeAnchors::Shifted(const Anchored& anchored) const {
  // Only the top moves here, so the height shrinks by the shift and the bottom stays put.
  if (anchored.edges.testFlag(Qt::BottomEdge)) return anchored.design.adjusted(0, topShift_, 0, 0);
  return anchored.design.translated(0, topShift_);
}

QRect EdgeAnchors::Follow(QRect design, Qt::Edges edges, QSize designSize, QSize size) {
  const Span x = FollowAxis(design.x(), design.width(), edges.testFlag(Qt::LeftEdge), edges.testFlag(Qt::RightEdge),
                            designSize.width(), size.width());
  const Span y = FollowAxis(design.y(), design.height(), edges.testFlag(Qt::TopEdge), edges.testFlag(Qt::BottomEdge),
                            designSize.height(), size.height());
  return {x.start, y.start, x.length, y.length};
}

bool EdgeAnchors::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent_ && event->type() == QEvent::Resize) Apply(parent_->size());
  // The base class returns false, so the parent still gets its own resize event.
  return QObject::eventFilter(watched, event);
}

void EdgeAnchors::Apply(QSize size) {
  for (const Anchored& anchored : children_) {
    // The QPointer turns null when a child is deleted elsewhere; its entry stays in the list and
    // is skipped.
    if (anchored.child) anchored.child->setGeometry(Follow(Shifted(anchored), anchored.edges, designSize_, size));
  }
}

}  // namespace quorvel
