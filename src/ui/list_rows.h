// A list's rows that own their items, and a list's pick found again after a
// rebuild, wherever its row now stands.
#pragma once

#include <QListWidget>
#include <QString>
#include <memory>
#include <optional>

namespace quorvel {

// A list row that owns its item and releases it with itself.
template <class Item>
class ItemRow : public QListWidgetItem {
 public:
  ItemRow(const QString& text, std::unique_ptr<Item> item)
      : QListWidgetItem(text, nullptr, QListWidgetItem::UserType), item_(std::move(item)) {}
  Item* Get() const { return item_.get(); }

 private:
  std::unique_ptr<Item> item_;
};

// Appends a row holding `item`; the new row.
template <class Item>
QListWidgetItem* AppendRow(QListWidget* list, const QString& text, std::unique_ptr<Item> item) {
  list->addItem(std::make_unique<ItemRow<Item>>(text, std::move(item)).release());  // the list owns the row
  return list->item(list->count() - 1);
}

// The item of the row, or null for a row without one.
template <class Item>
Item* RowItem(const QListWidget* list, int row) {
  const auto* item = dynamic_cast<const ItemRow<Item>*>(list->item(row));
  return item != nullptr ? item->Get() : nullptr;
}

// The rows the filter does not hide.
int ShownRows(const QListWidget* list);

// The selected row, or -1.
int SelectedRow(const QListWidget* list);

// Highlights the pick of a rebuilt list again, wherever its row now stands:
// the row of the picked text, no row once the pick has left (an empty text),
// the first row while nothing has been picked. Reports nothing: the caller
// runs the click handler itself. A list without the keyboard focus keeps no
// current row (current_row_focus.h).
void SelectPickQuietly(QListWidget* list, const std::optional<QString>& picked);

}  // namespace quorvel
