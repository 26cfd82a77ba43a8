/*
 * Keeps one flat list of the instances of all types and serves it as a Qt table. MakeRow works out
 * a row's shown and searched texts once, SetTypeRows merges a type's fresh rows into the list, and
 * data answers from it. Changes to the list are announced through the matching begin and end calls
 * or dataChanged, since proxies and views follow only those.
 */
#include "ui/all_services_model.h"

#include <QDateTime>
#include <algorithm>
#include <unordered_map>

#include "console/peer_text.h"
#include "ui/address_text.h"
#include "ui/instance_copy.h"
#include "ui/language_captions.h"
#include "ui/list_filter.h"

namespace quorvel {

namespace {

// Each interface's name once, in the order the addresses name them.
QString InterfacesOf(const InstanceEntry& entry) {
  QStringList names;
  for (const HostAddress& address : entry.addresses) {
    for (const std::uint32_t index : HeardOn(address)) {
      const QString name = QString::fromStdString(EscapeForTerminal(InterfaceText(index)));
      if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
  }
  return names.join(QStringLiteral(", "));
}

std::int64_t SecondsOf(std::chrono::system_clock::time_point heard) {
  return std::chrono::duration_cast<std::chrono::seconds>(heard.time_since_epoch()).count();
}

}  // namespace

QString HeardAtText(std::chrono::system_clock::time_point heard) {
  // A default time point stands for "not known"; without this check it would show as the epoch's
  // time of day.
  if (heard == std::chrono::system_clock::time_point{}) return {};
  return QDateTime::fromSecsSinceEpoch(SecondsOf(heard)).toString(QStringLiteral("HH:mm:ss"));
}

AllServicesModel::AllServicesModel(QObject* parent) : QAbstractTableModel(parent) {}

AllServicesModel::Row AllServicesModel::MakeRow(const std::string& type, const QString& typeText,
                                                TFoundInstance instance) {
  Row row{type, typeText, std::move(instance), {}, {}, {}};
  // Reads row.instance from here on, because the parameter has been moved from.
  row.addresses = row.instance.FAddresses.join(QStringLiteral(", "));
  row.interfaces = InterfacesOf(row.instance.FEntry);
  // The same texts that data() shows, port and time included, so that a search finds what is on
  // screen; a new column belongs in both places.
  row.filterText =
      FilterText({row.instance.FName, typeText, row.instance.FHost, row.addresses, QString::number(row.instance.FPort),
                  row.interfaces, HeardAtText(row.instance.FLastHeard)});
  return row;
}

// Merges by raw instance name. With A, B, C listed and B, D fresh, C is removed, B is replaced in
// place, A is removed and D is appended, which leaves B, D. Rows of other types are passed over.
void AllServicesModel::SetTypeRows(const std::string& type, std::vector<Row> rows) {
  std::unordered_map<std::string, std::size_t> fresh;  // instance name -> index in rows
  for (std::size_t i = 0; i < rows.size(); ++i) fresh.emplace(rows[i].instance.FRawName, i);
  std::vector<bool> placed(rows.size(), false);
  // From the end, so that each removal leaves the rows still to look at in place.
  for (int at = static_cast<int>(rows_.size()) - 1; at >= 0; --at) {
    Row& old = rows_[static_cast<std::size_t>(at)];
    if (old.type != type) continue;
    const auto found = fresh.find(old.instance.FRawName);
    // The placed check keeps a fresh row from being moved out twice should two listed rows bear
    // the same name; the second one met is removed.
    if (found == fresh.end() || placed[found->second]) {
      beginRemoveRows({}, at, at);
      rows_.erase(rows_.begin() + at);
      endRemoveRows();
      continue;
    }
    placed[found->second] = true;
    old = std::move(rows[found->second]);
    emit dataChanged(index(at, 0), index(at, kColumnCount - 1));
  }
  std::vector<Row> added;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!placed[i]) added.push_back(std::move(rows[i]));
  }
  // beginInsertRows needs a last row not before the first, so an empty batch cannot be announced.
  if (added.empty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
  for (Row& row : added) rows_.push_back(std::move(row));
  endInsertRows();
}

void AllServicesModel::DropType(const std::string& type) { SetTypeRows(type, {}); }

void AllServicesModel::Clear() {
  // A reset announces no single removals, so a listener to rowsAboutToBeRemoved hears nothing of
  // it.
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void AllServicesModel::ApplyCaptions(const LanguageCaptions& captions) {
  // In the order of the Column enum, because headerData looks them up by section.
  headers_ = {captions.columnName, captions.columnType,      captions.columnHost,     captions.columnAddresses,
              captions.columnPort, captions.columnInterface, captions.columnLastHeard};
  heardOnCaption_ = captions.heardOn;
  lastHeardCaption_ = captions.lastHeard;
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
  // Tooltips are built from the captions on request, so only that role is reported; without rows
  // there would be no valid index to name.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1), {Qt::ToolTipRole});
}

// Takes any number: -1, as an invalid index or an empty pick gives, yields null. The pointer holds
// only until rows_ next changes.
const AllServicesModel::Row* AllServicesModel::RowAt(int row) const {
  return row >= 0 && row < rowCount() ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

int AllServicesModel::TypeCount() const {
  std::vector<const std::string*> types;
  for (const Row& row : rows_) types.push_back(&row.type);
  std::sort(types.begin(), types.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  return static_cast<int>(
      std::unique(types.begin(), types.end(), [](const std::string* a, const std::string* b) { return *a == *b; }) -
      types.begin());
}

int AllServicesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AllServicesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant AllServicesModel::data(const QModelIndex& index, int role) const {
  const Row* row = RowAt(index.row());
  if (row == nullptr) return {};
  const TFoundInstance& instance = row->instance;
  if (role == kSortKeyRole) return SortKey(*row, index.column());
  if (role == Qt::ToolTipRole) {
    LanguageCaptions captions;
    captions.heardOn = heardOnCaption_;
    captions.lastHeard = lastHeardCaption_;
    return HeardText(instance, captions);
  }
  if (role == Qt::TextAlignmentRole && index.column() == kPort) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kName: return instance.FName;
    case kType: return row->typeText;
    case kHost: return instance.FHost;
    case kAddresses: return row->addresses;
    case kPort: return QString::number(instance.FPort);
    case kInterface: return row->interfaces;
    case kLastHeard: return HeardAtText(instance.FLastHeard);
    default: return {};
  }
}

QVariant AllServicesModel::SortKey(const Row& row, int column) const {
  const TFoundInstance& instance = row.instance;
  switch (column) {
    // A number, because as text "631" would come before "80".
    case kPort: return static_cast<int>(instance.FPort);
    // Counts the date too: 23:59:50 sorts before 00:00:05 of the next day, although the cells show
    // only the time.
    case kLastHeard: return static_cast<qlonglong>(SecondsOf(instance.FLastHeard));
    case kAddresses:
      // Only the first address counts; without one the key is empty and sorts before every real
      // key.
      return instance.FEntry.addresses.empty()
                 ? QByteArray()
                 : QByteArray::fromStdString(AddressOrderKey(instance.FEntry.addresses.front().text));
    // Finds the index by the row's distance from the start of rows_, so row has to be an element
    // of it and not a copy. Asking for the display role keeps data from calling back here.
    default: return data(index(0, column).siblingAtRow(static_cast<int>(&row - rows_.data())), Qt::DisplayRole);
  }
}

QVariant AllServicesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Until ApplyCaptions has run headers_ is empty, and the base class answers instead.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size()) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return headers_[section];
}

}  // namespace quorvel
