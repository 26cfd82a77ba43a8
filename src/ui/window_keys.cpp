#include "ui/window_keys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTabWidget>

namespace quorvel {

namespace {

enum class Command { kNone, kNextPage, kPreviousPage, kContextMenu, kSwallow };

Command CommandOf(const QKeyEvent& key, const QObject* receiver) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  const bool control = modifiers.testFlag(Qt::ControlModifier);
  switch (key.key()) {
    case Qt::Key_Tab:
      if (control) return modifiers.testFlag(Qt::ShiftModifier) ? Command::kPreviousPage : Command::kNextPage;
      break;
    case Qt::Key_Backtab:
      if (control) return Command::kPreviousPage;
      break;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
      if (control) return key.key() == Qt::Key_PageDown ? Command::kNextPage : Command::kPreviousPage;
      // A closed combo box would step through its items, and a font or look
      // picked that way is stored at once.
      if (qobject_cast<const QComboBox*>(receiver) != nullptr) return Command::kSwallow;
      break;
    case Qt::Key_F10:
      if (modifiers == Qt::ShiftModifier) return Command::kContextMenu;
      break;
    case Qt::Key_Menu: return Command::kContextMenu;
    default: break;
  }
  return Command::kNone;
}

// Where a keyboard's context menu opens: below the left end of the current
// row, or in the middle of a control without rows.
QPoint MenuPlace(QWidget* widget) {
  if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
    const QModelIndex current = view->currentIndex();
    const QRect row = current.isValid() ? view->visualRect(current) : QRect();
    if (row.isValid() && view->viewport()->rect().intersects(row)) {
      return view->viewport()->mapTo(view, row.bottomLeft() + QPoint(row.height() / 2, 0));
    }
  }
  return widget->rect().center();
}

}  // namespace

WindowKeys::WindowKeys(QWidget* window, QTabWidget* pages) : QObject(window), window_(window), pages_(pages) {
  qApp->installEventFilter(this);
}

WindowKeys::~WindowKeys() { qApp->removeEventFilter(this); }

void WindowKeys::OpenContextMenu(QWidget* widget) {
  if (widget == nullptr || widget->contextMenuPolicy() == Qt::NoContextMenu) return;
  const QPoint place = MenuPlace(widget);
  QContextMenuEvent event(QContextMenuEvent::Keyboard, place, widget->mapToGlobal(place));
  QCoreApplication::sendEvent(widget, &event);
}

void WindowKeys::TurnPage(int step) {
  const int count = pages_->count();
  if (count == 0) return;
  pages_->setCurrentIndex((pages_->currentIndex() + step + count) % count);
  // The keys go on in the page now shown: to its control that had them last.
  QWidget* page = pages_->currentWidget();
  QWidget* last = page->focusWidget();
  if (last == nullptr || !last->isVisibleTo(page)) {
    // The page's first control that takes the keys.
    last = page->nextInFocusChain();
    while (last != page &&
           (!page->isAncestorOf(last) || !(last->focusPolicy() & Qt::TabFocus) || !last->isVisibleTo(page))) {
      last = last->nextInFocusChain();
    }
  }
  if (last != page) last->setFocus(Qt::TabFocusReason);
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
  const auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != window_) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::ContextMenu) {
    // The platform's own menu for the Menu key opens at the mouse; the one
    // opened here, at the current row, stands for it.
    const auto* menu = static_cast<QContextMenuEvent*>(event);
    return menu->reason() == QContextMenuEvent::Keyboard && event->spontaneous();
  }
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  switch (CommandOf(*static_cast<QKeyEvent*>(event), watched)) {
    case Command::kNextPage: TurnPage(1); return true;
    case Command::kPreviousPage: TurnPage(-1); return true;
    case Command::kContextMenu: OpenContextMenu(QApplication::focusWidget()); return true;
    case Command::kSwallow: return true;
    case Command::kNone: break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quorvel
