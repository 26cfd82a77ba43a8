// The rows of the All services page: every resolved instance of every service
// type, one row each, with its name, type (and the type's description),
// host, addresses, port, interfaces and when it was last heard. Rows keep
// their place as they change; new ones come at the end, so the model's own
// order is the order of first arrival.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <chrono>
#include <string>
#include <vector>

#include "ui/instance_details.h"

namespace quorvel {

struct LanguageCaptions;

class AllServicesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kType, kHost, kAddresses, kPort, kInterface, kLastHeard, kColumnCount };
  // A cell's value for ordering: a text, a number, or an address's bytes.
  static constexpr int kSortKeyRole = Qt::UserRole + 2;

  struct Row {
    std::string type;  // as the enumerator was started with it ("_ipp._tcp")
    QString typeText;  // the type and its description
    TFoundInstance instance;
    QString addresses;   // as shown, comma-separated
    QString interfaces;  // likewise
    QString filterText;  // every column, case-folded, one per line
  };

  explicit AllServicesModel(QObject* parent = nullptr);

  // Replaces what is listed of one type: rows whose instance is still there
  // change in place, the others leave, new ones come at the end.
  void SetTypeRows(const std::string& type, std::vector<Row> rows);
  // Takes away every row of a type that left.
  void DropType(const std::string& type);
  void Clear();

  void ApplyCaptions(const LanguageCaptions& captions);

  const Row* RowAt(int row) const;
  int TypeCount() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // A row for the instance; `typeText` names the type as the lists do.
  static Row MakeRow(const std::string& type, const QString& typeText, TFoundInstance instance);

 private:
  QVariant SortKey(const Row& row, int column) const;
  std::vector<Row> rows_;
  QStringList headers_;
  QString heardOnCaption_;
  QString lastHeardCaption_;
};

// The time of day an instance was last heard ("12:03:41"); empty when not known.
QString HeardAtText(std::chrono::system_clock::time_point heard);

}  // namespace quorvel
