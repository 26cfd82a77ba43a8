// A list or table that says why it is empty ("Searching…", "Nothing matches
// “x”") in the middle of its rows' room, and tells a screen reader the same
// as its description. The owner sets the text while no row is shown and
// clears it when rows are there.
#pragma once

#include <QAbstractItemView>
#include <QPaintEvent>
#include <QString>

namespace quorvel {

// Draws `text` centred and wrapped in the viewport, in the look's colour for
// hints.
void PaintEmptyState(QWidget* viewport, const QString& text);

template <class View>
class WithEmptyState : public View {
 public:
  using View::View;

  void SetEmptyText(const QString& text) {
    if (text == emptyText_) return;
    emptyText_ = text;
    this->setAccessibleDescription(text);
    this->viewport()->update();
  }
  const QString& EmptyText() const { return emptyText_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    View::paintEvent(event);
    if (!emptyText_.isEmpty()) PaintEmptyState(this->viewport(), emptyText_);
  }

 private:
  QString emptyText_;
};

}  // namespace quorvel
