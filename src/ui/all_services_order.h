// How the All services table is searched and ordered: one search over every
// column (letter case aside), and each column ordered by its value: names as
// people order them, ports and times as numbers, addresses by their octets.
// Unsorted, the rows stand in the order they first arrived.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace quorvel {

class AllServicesOrder : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit AllServicesOrder(QObject* parent = nullptr);

  // Shows the rows that hold the typed text in any column.
  void SetSearch(const QString& typed);
  const QString& Search() const { return typed_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QString typed_;
  QString needle_;  // typed_, case-folded
};

}  // namespace quorvel
