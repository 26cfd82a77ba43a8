/*
 * Sits between the All services model and its table, filtering by a case-folded needle against
 * each row's prepared filterText and sorting by the values under kSortKeyRole. Texts go through
 * CompareNames, numbers and address bytes through QVariant::compare.
 */
#include "ui/all_services_order.h"

#include "ui/all_services_model.h"
#include "ui/list_filter.h"

namespace quorvel {

AllServicesOrder::AllServicesOrder(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(AllServicesModel::kSortKeyRole);
  setDynamicSortFilter(true);
}

void AllServicesOrder::SetSearch(const QString& typed) {
  if (typed == typed_) return;
  typed_ = typed;
  needle_ = typed.toCaseFolded();
  invalidateRowsFilter();
}

bool AllServicesOrder::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  if (needle_.isEmpty()) return true;
  // The cast is unchecked, so the source model has to be an AllServicesModel.
  const auto* model = static_cast<const AllServicesModel*>(sourceModel());
  const AllServicesModel::Row* row = model->RowAt(sourceRow);
  return row != nullptr && row->filterText.contains(needle_);
}

bool AllServicesOrder::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant a = left.data(sortRole());
  const QVariant b = right.data(sortRole());
  if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
    const int order = CompareNames(a.toString(), b.toString());
    // Equal names keep the order of arrival.
    return order != 0 ? order < 0 : left.row() < right.row();
  }
  // Both sides come from the same column and so hold the same type: int, qlonglong or QByteArray.
  const QPartialOrdering order = QVariant::compare(a, b);
  if (order == QPartialOrdering::Less) return true;
  if (order == QPartialOrdering::Greater) return false;
  return left.row() < right.row();
}

}  // namespace quorvel
