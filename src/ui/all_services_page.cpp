/*
 * Browses every listed service type at once and shows the finds in one searchable table with a
 * details box below. SetTypes keeps the list, and from the first show on Follow holds one
 * enumerator for each type. When updateMessage_ arrives, event calls ReadChanged, ReadType copies
 * the entries out under the enumerator's lock, and the model merges them. The table shows order_,
 * not model_, so its rows have to be mapped back before the model is asked. The picked instance is
 * remembered in picked_ by type and raw name, apart from the selection.
 */
#include "ui/all_services_page.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

#include "browse/instance_enumerator.h"
#include "browse/service_types.h"
#include "platform/window_message.h"
#include "ui/all_services_model.h"
#include "ui/all_services_order.h"
#include "ui/current_row_focus.h"
#include "ui/details_box.h"
#include "ui/fixed_pitch_font.h"
#include "ui/language_captions.h"
#include "ui/list_row_delegate.h"

namespace quorvel {

namespace {

constexpr const char* kUpdateMessageName = "AllServicesUpdateMsg";
constexpr int kMargin = 8;
constexpr int kTableHeight = 280;
constexpr int kDetailsHeight = 110;
// The columns' first widths, filling the table at the window's design size.
constexpr int kColumnWidths[] = {130, 120, 90, 90, 40, 70, 60};

}  // namespace

AllServicesPage::AllServicesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AllServicesPage"));
  updateMessage_ = RegisterWindowMessage(kUpdateMessageName);
  model_ = new AllServicesModel(this);
  order_ = new AllServicesOrder(this);
  order_->setSourceModel(model_);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("AllServicesSearch"));
  search_->setClearButtonEnabled(true);

  table_ = new AllServicesTable(this);
  table_->setObjectName(QStringLiteral("AllServicesTable"));
  table_->setModel(order_);
  // Switching sorting on sorts at once by the header's current section, so the return to column -1
  // has to come after it.
  table_->setSortingEnabled(true);
  // Unsorted until a column is picked: the rows in their order of arrival.
  table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  order_->sort(-1);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->setTabKeyNavigation(false);
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  CurrentRowOnlyWithFocus(table_);
  table_->setItemDelegate(new ListRowDelegate(table_));
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows as tall as the font's full height, no taller: many fit.
  table_->verticalHeader()->setMinimumSectionSize(1);
  table_->verticalHeader()->setDefaultSectionSize(RowHeight(table_->fontMetrics()));
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setHighlightSections(false);
  // kColumnWidths needs one entry for each column; the last section is stretched to the table's
  // edge whatever its entry says.
  for (int column = 0; column < AllServicesModel::kColumnCount; ++column) {
    table_->setColumnWidth(column, kColumnWidths[column]);
  }

  details_ = new DetailsBox(this);
  details_->setObjectName(QStringLiteral("AllServicesDetails"));
  details_->setFont(FixedPitchFont(QStringLiteral("Courier New"), 11));

  split_ = new QSplitter(Qt::Vertical, this);
  split_->setObjectName(QStringLiteral("AllServicesSplit"));
  split_->setChildrenCollapsible(false);
  split_->addWidget(table_);
  split_->addWidget(details_);
  split_->setStretchFactor(0, 1);
  split_->setSizes({kTableHeight, kDetailsHeight});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(search_);
  layout->addWidget(split_, 1);
  setTabOrder(search_, table_);
  setTabOrder(table_, details_);

  connect(search_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    // The filter has to change first, because ShowEmptyText counts the rows it leaves.
    order_->SetSearch(typed);
    ShowEmptyText();
    emit changed();
  });
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &AllServicesPage::ShowPicked);
  // Needed beside currentRowChanged: the pick is read from the selection, which can be cleared
  // while the current row stays where it is.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AllServicesPage::ShowPicked);
  // Uses the signal sent before the removal, because NoteLeaving still reads the type and names
  // from the row.
  connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { NoteLeaving(first, last); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
    // Both the signal's rows and PickedSourceRow count in the model, so they compare directly; -1
    // for no pick lies outside every range.
    const int picked = PickedSourceRow();
    if (picked >= from.row() && picked <= to.row()) ShowPicked();
  });
  ShowEmptyText();
}

// The enumerators hold a pointer to target_, so they are ended before the members go. The model
// and the widgets still exist here, since the base class deletes children later.
AllServicesPage::~AllServicesPage() { StopAll(); }

void AllServicesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  StartBrowsing();
}

void AllServicesPage::StartBrowsing() {
  if (browsing_) return;
  browsing_ = true;
  Follow();
}

void AllServicesPage::SetTypes(const std::vector<std::string>& entries) {
  entries_ = entries;
  if (browsing_) Follow();
}

// One enumerator for each listed type; those of types that left go.
void AllServicesPage::Follow() {
  std::map<std::string, std::string> wanted;  // type -> entry
  for (const std::string& entry : entries_) {
    // Entries that trim to the same type share one enumerator; emplace keeps the first of them.
    if (!entry.empty()) wanted.emplace(TrimServiceType(entry), entry);
  }
  std::vector<std::unique_ptr<tBJEnum>> leaving;
  for (auto it = enumerators_.begin(); it != enumerators_.end();) {
    if (wanted.count(it->first) != 0) {
      ++it;
      continue;
    }
    it->second->RequestStop();
    // Comes before the erase below, which destroys the key that it->first names.
    model_->DropType(it->first);
    leaving.push_back(std::move(it->second));
    it = enumerators_.erase(it);
  }
  leaving.clear();  // waits for their threads, all asked to stop first
  for (const auto& [type, entry] : wanted) {
    if (enumerators_.count(type) != 0) continue;
    const std::string description = ServiceTypeDescription(entry);
    QString text = QString::fromStdString(type);
    if (!description.empty()) text += QStringLiteral(" — ") + QString::fromStdString(description);
    // Set before the enumerator is made, because ReadType takes the type's text from here.
    typeTexts_[type] = text;
    enumerators_.emplace(type, std::make_unique<tBJEnum>(0, "", type, bjIPBoth, &target_, updateMessage_));
  }
  ShowEmptyText();
  emit changed();
}

// browsing_ stays set, so a later SetTypes starts enumerators again. The model is cleared only
// once the threads have ended.
void AllServicesPage::StopAll() {
  for (auto& [type, enumerator] : enumerators_) enumerator->RequestStop();
  enumerators_.clear();  // waits for every thread
  model_->Clear();
  ShowEmptyText();
}

bool AllServicesPage::event(QEvent* event) {
  if (event->type() == WindowMessageEvent::EventType()) {
    // Window messages end here whatever their number; only updateMessage_ leads to reading.
    if (static_cast<const WindowMessageEvent*>(event)->message == updateMessage_) ReadChanged();
    return true;
  }
  return QWidget::event(event);
}

void AllServicesPage::ReadChanged() {
  bool read = false;
  for (auto& [type, enumerator] : enumerators_) {
    if (!enumerator->Changed()) continue;
    ReadType(type, *enumerator);
    read = true;
  }
  if (!read) return;
  ShowEmptyText();
  emit changed();
}

// Collects the type's whole list, not a difference: an instance whose name comes back empty is
// left out, and SetTypeRows then takes away a row it had before.
void AllServicesPage::ReadType(const std::string& type, tBJEnum& enumerator) {
  std::vector<AllServicesModel::Row> rows;
  const QString& typeText = typeTexts_[type];
  const int count = enumerator.LockEntries();
  for (int i = 0; i < count; ++i) {
    InstanceEntry entry;
    const std::string name = enumerator.GetEntry(i, entry.host, entry.addresses, entry.port, entry.text);
    if (name.empty()) continue;  // not resolved yet
    rows.push_back(AllServicesModel::MakeRow(type, typeText, TFoundInstance(name, entry, enumerator.LastHeard(i))));
  }
  // Released before SetTypeRows, whose signals set the proxy, the table and this page to work, so
  // that the enumerator's lock is not held meanwhile.
  enumerator.UnlockEntries();
  model_->SetTypeRows(type, std::move(rows));
}

int AllServicesPage::PickedSourceRow() const {
  const QModelIndexList picked = table_->selectionModel()->selectedRows();
  // With a sort or a search on, row 0 of the table may be row 5 of the model.
  return picked.isEmpty() ? -1 : order_->mapToSource(picked.first()).row();
}

const TFoundInstance* AllServicesPage::PickedInstance() const {
  const AllServicesModel::Row* row = model_->RowAt(PickedSourceRow());
  return row != nullptr ? &row->instance : nullptr;
}

std::string AllServicesPage::PickedType() const {
  const AllServicesModel::Row* row = model_->RowAt(PickedSourceRow());
  return row != nullptr ? row->type : std::string();
}

// A picked row wins, then the note about one that left, then a blank box. picked_ is not reset in
// the last two cases, so that NoteLeaving can still recognise the instance after the selection has
// dropped it.
void AllServicesPage::ShowPicked() {
  const AllServicesModel::Row* row = model_->RowAt(PickedSourceRow());
  if (row != nullptr) {
    picked_ = std::make_pair(row->type, row->instance.FRawName);
    leftText_.clear();
    details_->ShowInstance(row->instance);
  } else if (!leftText_.isEmpty()) {
    details_->ShowMessage(leftText_);
  } else {
    // Nothing picked, or the search hides the picked row.
    details_->ClearDetails();
  }
  emit changed();
}

void AllServicesPage::NoteLeaving(int first, int last) {
  if (!picked_) return;
  for (int row = first; row <= last; ++row) {
    const AllServicesModel::Row* leaving = model_->RowAt(row);
    // Compares type and raw name together, since the same instance name can occur under several
    // types.
    if (leaving == nullptr || leaving->type != picked_->first || leaving->instance.FRawName != picked_->second)
      continue;
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the instance's
    // name stays as it is.
    leftText_ = instanceLeft_.arg(leaving->instance.FName, QTime::currentTime().toString(QStringLiteral("HH:mm")));
    // Forgotten once reported; otherwise the same instance would be reported again if it came back
    // and left without being picked.
    picked_.reset();
    // The view has let go of the row already (its selection follows the
    // rows about to go), and the box went blank: it says what happened.
    details_->ShowMessage(leftText_);
  }
}

void AllServicesPage::ApplyCaptions(const LanguageCaptions& captions) {
  model_->ApplyCaptions(captions);
  table_->setAccessibleName(captions.allServicesTableName);
  search_->setAccessibleName(captions.searchAllName);
  search_->setPlaceholderText(captions.searchAllPlaceholder);
  details_->setAccessibleName(captions.detailsName);
  instanceLeft_ = captions.instanceLeft;
  nothingMatches_ = captions.nothingMatches;
  ShowEmptyText();
}

void AllServicesPage::SetEmptyReason(const QString& reason) {
  emptyReason_ = reason;
  ShowEmptyText();
}

void AllServicesPage::ShowEmptyText() {
  QString text;
  // Rows in the model but none in the proxy means that the search hides them all; an empty model
  // gets emptyReason_ instead.
  if (order_->rowCount() == 0) text = model_->rowCount() > 0 ? nothingMatches_.arg(search_->text()) : emptyReason_;
  table_->SetEmptyText(text);
}

int AllServicesPage::Rows() const { return model_->rowCount(); }

int AllServicesPage::ShownRows() const { return order_->rowCount(); }

// Counts the types that have at least one row, not the types being browsed.
int AllServicesPage::Types() const { return model_->TypeCount(); }

}  // namespace quorvel
