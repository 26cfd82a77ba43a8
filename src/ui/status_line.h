// The Browser page's status line and its Refresh button, in the row of the
// page control's tabs, right of them: the pages keep every pixel of their
// design. Shown while the Browser page is.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTabWidget;
class QToolButton;

namespace quorvel {

class StatusLine : public QWidget {
  Q_OBJECT

 public:
  // Placed on `tabs`, beside its tab bar, and following it.
  explicit StatusLine(QTabWidget* tabs);

  // The whole text, and a line more for its tooltip (the back-end). A
  // screen reader gets the whole text as the line's name, told when it
  // changes; only where the room is too small is the text shown cut, the
  // whole then in its tooltip too.
  void SetText(const QString& text, const QString& more = QString());
  // The same, with a shorter form of the text shown where the whole does
  // not fit (the whole stays the name and the tooltip).
  void SetTexts(const QString& text, const QString& shorter, const QString& more);
  const QString& Text() const { return text_; }
  QToolButton* RefreshButton() const { return refresh_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();
  void ShowText();
  QTabWidget* const tabs_;
  QLabel* label_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QString text_;
  QString shorter_;
  QString more_;
};

}  // namespace quorvel
