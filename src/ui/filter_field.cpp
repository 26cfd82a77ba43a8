#include "ui/filter_field.h"

#include <QKeyEvent>
#include <QPainter>

namespace quorvel {

FilterField::FilterField(QWidget* parent) : QLineEdit(parent) {
  // The title row is lower than a framed field: the border is drawn here.
  setFrame(false);
  setTextMargins(3, 0, 3, 0);
  setClearButtonEnabled(true);
}

void FilterField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
    clear();
    return;
  }
  if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      list_ != nullptr) {
    list_->setFocus(Qt::TabFocusReason);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void FilterField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace quorvel
