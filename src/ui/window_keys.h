// The window's keys that work from every control: Ctrl+Tab and
// Ctrl+Shift+Tab (or Ctrl+PgDn and Ctrl+PgUp) move between the pages;
// Shift+F10 and the Menu key open the focused control's context menu at its
// current row; page keys never change a combo box's value (they used to pick
// another font and store it).
#pragma once

#include <QObject>

class QTabWidget;
class QWidget;

namespace quorvel {

class WindowKeys : public QObject {
 public:
  // Watches every key of the application that is meant for `window`.
  WindowKeys(QWidget* window, QTabWidget* pages);
  ~WindowKeys() override;

  // Opens the context menu of `widget` at its current row, as Shift+F10 does.
  static void OpenContextMenu(QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TurnPage(int step);
  QWidget* const window_;
  QTabWidget* const pages_;
};

}  // namespace quorvel
