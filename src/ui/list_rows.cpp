/*
 * Counts visible rows and finds or restores a list's selection, keeping the selected row apart
 * from the current row.
 */
#include "ui/list_rows.h"

#include <QSignalBlocker>

namespace quorvel {

namespace {

void SelectPick(QListWidget* list, const std::optional<QString>& picked) {
  const QSignalBlocker quiet(list);
  if (!picked) {
    if (list->count() > 0) list->setCurrentRow(0);
    return;
  }
  if (picked->isEmpty()) return;
  const auto rows = list->findItems(*picked, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (!rows.isEmpty()) list->setCurrentItem(rows.first());
}

}  // namespace

int ShownRows(const QListWidget* list) {
  int shown = 0;
  for (int row = 0; row < list->count(); ++row) shown += list->item(row)->isHidden() ? 0 : 1;
  return shown;
}

// Asks for the selection, not currentRow(), because SelectPickQuietly can leave a row selected
// with no current one.
int SelectedRow(const QListWidget* list) {
  const auto selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.first());
}

void SelectPickQuietly(QListWidget* list, const std::optional<QString>& picked) {
  SelectPick(list, picked);
  // NoUpdate drops the current index but leaves the selection, so the highlight stays.
  if (!list->hasFocus()) list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

}  // namespace quorvel
