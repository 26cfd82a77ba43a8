#include "ui/clickable_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quorvel {

namespace {

// A link to assistive technology: its name is the label's accessible name
// (where it leads), and pressing it does what a click does.
class AccessibleLink : public QAccessibleWidget {
 public:
  explicit AccessibleLink(ClickableLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      static_cast<ClickableLabel*>(widget())->Click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* LinkFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(ClickableLabel::staticMetaObject.className()) && object->isWidgetType()) {
    return new AccessibleLink(static_cast<ClickableLabel*>(object));
  }
  return nullptr;
}

}  // namespace

ClickableLabel::ClickableLabel(QWidget* parent) : QLabel(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(LinkFactory);
    return true;
  }();
  (void)installed;
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the label and released elsewhere is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

void ClickableLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit clicked(); return;
    default: QLabel::keyPressEvent(event);
  }
}

void ClickableLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // Drawn here, not by the style: every look shows the focus the same way.
  QPainter painter(this);
  QPen pen(palette().color(QPalette::Highlight));
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace quorvel
