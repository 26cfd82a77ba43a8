#include "ui/filter_field.h"

#include <QKeyEvent>
#include <QAction>
#include <QPainter>
#include <QToolButton>

namespace quorvel {

void NameClearButton(QLineEdit* field, const QString& caption) {
  // The toolkit's clear action carries this object name; its button shows the action.
  if (auto* clear = field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
    clear->setText(caption);
    clear->setToolTip(caption);
  }
  for (QToolButton* button : field->findChildren<QToolButton*>()) {
    button->setAccessibleName(caption);
    button->setToolTip(caption);
  }
}

void FilterField::SetClearCaption(const QString& caption) { NameClearButton(this, caption); }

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
