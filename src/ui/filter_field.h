// The field above a list that filters it as the user types: Esc empties it,
// Down moves to the list. It fits the row of its group box's title, so it
// draws its own one-pixel border, in the highlight colour while it has the
// keyboard focus.
#pragma once

#include <QLineEdit>

namespace quorvel {

// Names the clear button of a line edit, which the toolkit leaves nameless.
void NameClearButton(QLineEdit* field, const QString& caption);

class FilterField : public QLineEdit {
  Q_OBJECT

 public:
  explicit FilterField(QWidget* parent = nullptr);

  // The list that Down moves to.
  void SetList(QWidget* list) { list_ = list; }
  // What the clear button is called (its tooltip, and its name to a screen reader).
  void SetClearCaption(const QString& caption);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* list_ = nullptr;
};

}  // namespace quorvel
