/*
 * Ties a view's current row to its keyboard focus with an event filter. Losing the focus clears
 * the current index, and gaining it takes the index from the selection again. The filter is a
 * child of the view, which deletes it.
 */
#include "ui/current_row_focus.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>

namespace quorvel {

namespace {

class CurrentRowFollowsFocus : public QObject {
 public:
  explicit CurrentRowFollowsFocus(QAbstractItemView* view) : QObject(view), view_(view) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Fetched for each event, because a view's selection model can be replaced and is null before
    // a model is set.
    QItemSelectionModel* selection = view_->selectionModel();
    if (watched != view_ || selection == nullptr) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
      // NoUpdate moves the current index alone; the selection must survive, as FocusIn reads it.
      selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else if (event->type() == QEvent::FocusIn && !selection->currentIndex().isValid()) {
      // The keys go on from the picked row.
      const QModelIndexList picked = selection->selectedIndexes();
      if (!picked.isEmpty()) selection->setCurrentIndex(picked.first(), QItemSelectionModel::NoUpdate);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractItemView* const view_;
};

}  // namespace

void CurrentRowOnlyWithFocus(QAbstractItemView* view) { view->installEventFilter(new CurrentRowFollowsFocus(view)); }

}  // namespace quorvel
