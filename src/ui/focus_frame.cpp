/*
 * Lays a transparent child widget over a control and shows it only while that control has the
 * focus. An event filter on the target, and for a tab bar also its currentChanged signal, lead to
 * Follow, which sets geometry, stacking and visibility together; paintEvent then only draws the
 * border.
 */
#include "ui/focus_frame.h"

#include <QEvent>
#include <QPainter>
#include <QTabBar>

namespace quorvel {

FocusFrame* FocusFrame::Attach(QWidget* target) { return new FocusFrame(target); }

FocusFrame::FocusFrame(QWidget* target) : QWidget(target), target_(target) {
  setObjectName(target->objectName() + QStringLiteral("FocusFrame"));
  // The frame covers the control, so clicks must pass through it to the target.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  target->installEventFilter(this);
  if (auto* bar = qobject_cast<QTabBar*>(target)) connect(bar, &QTabBar::currentChanged, this, &FocusFrame::Follow);
  Follow();
}

void FocusFrame::Follow() {
  const bool focused = target_->hasFocus();
  if (focused) {
    const auto* bar = qobject_cast<const QTabBar*>(target_);
    // A tab bar without tabs has the current index -1 and is framed as a whole.
    setGeometry(bar != nullptr && bar->currentIndex() >= 0 ? bar->tabRect(bar->currentIndex()) : target_->rect());
    raise();
  }
  setVisible(focused);
  if (focused) update();
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::Resize:
      case QEvent::ChildAdded:  // a child the target makes later would cover the frame
        Follow();
        break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FocusFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The Active group keeps the colour the same when the window is inactive.
  QPen pen(target_->palette().color(QPalette::Active, QPalette::Highlight));
  pen.setWidth(kWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  // A pen is centred on its path, so insetting by half its width, 1 pixel, keeps the full 2-pixel
  // stroke inside the widget.
  painter.drawRect(QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0));
}

}  // namespace quorvel
