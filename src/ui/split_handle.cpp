/*
 * Turns left-button movement into distances along one axis, which listeners use to move a
 * boundary, and lets the current style paint the grip.
 */
#include "ui/split_handle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace quorvel {

SplitHandle::SplitHandle(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
  setCursor(orientation == Qt::Vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
}

int SplitHandle::Along(const QPointF& global) const {
  return static_cast<int>(orientation_ == Qt::Vertical ? global.y() : global.x());
}

void SplitHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Global coordinates stay comparable even if the handle itself moves under the pointer during
  // the drag.
  pressedAt_ = Along(event->globalPosition());
  emit pressed();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  // The distance counts from the press, not from the previous move: pressed at 300, a pointer at
  // 290 gives -10, then at 312 gives 12.
  emit dragged(Along(event->globalPosition()) - pressedAt_);
}

void SplitHandle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  // The style's splitter grip; "horizontal" is the state of a handle between
  // boxes side by side.
  if (orientation_ == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
}

}  // namespace quorvel
