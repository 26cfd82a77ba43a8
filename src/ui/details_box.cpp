#include "ui/details_box.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>

namespace quorvel {

DetailsBox::DetailsBox(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  // Read-only text is selectable by the mouse alone unless the keyboard is asked for too.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

void DetailsBox::ShowInstance(const TFoundInstance& instance) {
  shown_ = instance;
  Render();
}

void DetailsBox::ShowMessage(const QString& text) {
  shown_.reset();
  if (toPlainText() != text) setPlainText(text);
}

void DetailsBox::ClearDetails() {
  shown_.reset();
  clear();
}

int DetailsBox::RuleLength() const {
  const int sign = std::max(1, fontMetrics().horizontalAdvance(u'='));
  // The document's margin on both sides, and a pixel for the cursor.
  const int room = viewport()->width() - 2 * static_cast<int>(document()->documentMargin()) - 1;
  return std::clamp(room / sign, 1, kDetailsRuleLength);
}

void DetailsBox::Render() {
  if (!shown_) return;
  const QString text = InstanceDetailsText(*shown_, RuleLength());
  if (text == toPlainText()) return;
  // The reader's place in a long TXT record stays as the details change.
  const int scrolled = verticalScrollBar()->value();
  setUpdatesEnabled(false);
  setPlainText(text);
  verticalScrollBar()->setValue(scrolled);
  setUpdatesEnabled(true);
}

void DetailsBox::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  Render();
}

void DetailsBox::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Render();
}

}  // namespace quorvel
