#include "ui/browser_page.h"

#include <QFont>
#include <QGroupBox>
#include <QListWidget>
#include <QEvent>
#include <algorithm>
#include <array>

#include "ui/current_row_focus.h"
#include "ui/details_box.h"
#include "ui/edge_anchors.h"
#include "ui/filter_field.h"
#include "ui/list_row_delegate.h"
#include "ui/group_title.h"
#include "ui/language_captions.h"
#include "ui/list_filter.h"
#include "ui/presentation_settings.h"
#include "ui/split_handle.h"

namespace quorvel {

namespace {

// The boxes in the page at its design size; each list fills its box. The
// margins and gaps around the boxes follow from these.
constexpr QRect kServicesBox(8, 6, 608, 203);
constexpr QRect kServicesList(11, 19, 594, 181);
constexpr QRect kInstancesBox(8, 216, 301, 195);
constexpr QRect kInstancesList(8, 16, 284, 171);
constexpr QRect kDetailsBox(315, 216, 301, 195);
constexpr QRect kDetailsText(8, 16, 287, 171);

constexpr int kLeft = kServicesBox.left();
constexpr int kTop = kServicesBox.top();
constexpr int kRowGap = kInstancesBox.top() - kServicesBox.bottom() - 1;
constexpr int kColumnGap = kDetailsBox.left() - kInstancesBox.right() - 1;

// No box is dragged smaller than this: its title and a few rows stay.
constexpr int kSmallestBoxHeight = 64;
constexpr int kSmallestBoxWidth = 120;

// The filter fields stand at the right end of their box's title row, above
// the list (whose top is the title row's end).
constexpr int kFilterHeight = 16;
constexpr int kServicesFilterWidth = 200;
constexpr int kInstancesFilterWidth = 150;
constexpr int kFilterRightMargin = 8;

QRect FilterPlace(QSize box, int width) {
  return QRect(box.width() - kFilterRightMargin - width, 0, width, kFilterHeight);
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& title) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

// A single-selection list filling a group box of that design size; a row cut
// by the list's width ends in "…" and shows its whole text as a tooltip.
ExplainedList* MakeList(EdgeAnchors* rows, QGroupBox* box, const char* name, QRect place) {
  auto* list = new ExplainedList(box);
  list->setObjectName(QLatin1String(name));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setItemDelegate(new ListRowDelegate(list));
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  CurrentRowOnlyWithFocus(list);
  list->setContextMenuPolicy(Qt::ActionsContextMenu);
  rows->Place(list, place, kAllEdges);
  return list;
}

FilterField* MakeFilter(QGroupBox* box, QSize boxSize, const char* name, int width, QWidget* list) {
  auto* field = new FilterField(box);
  field->setObjectName(QLatin1String(name));
  field->SetList(list);
  (new EdgeAnchors(box, boxSize))->Place(field, FilterPlace(boxSize, width), Qt::TopEdge | Qt::RightEdge);
  return field;
}

}  // namespace

BrowserPage::BrowserPage(QWidget* parent)
    : QWidget(parent), lowerHeight_(kInstancesBox.height()), instancesWidth_(kInstancesBox.width()) {
  setObjectName(QStringLiteral("BrowserPage"));

  groupBox1_ = MakeGroupBox(this, "GroupBox1", QStringLiteral(" Services "));
  groupBox1_->setGeometry(kServicesBox);
  rows_[0] = new EdgeAnchors(groupBox1_, kServicesBox.size());
  directoryListBox_ = MakeList(rows_[0], groupBox1_, "DirectoryListBox", kServicesList);
  servicesFilter_ =
      MakeFilter(groupBox1_, kServicesBox.size(), "ServicesFilter", kServicesFilterWidth, directoryListBox_);

  groupBox2_ = MakeGroupBox(this, "GroupBox2", QStringLiteral(" Service-Instances "));
  groupBox2_->setGeometry(kInstancesBox);
  rows_[1] = new EdgeAnchors(groupBox2_, kInstancesBox.size());
  instanceListBox_ = MakeList(rows_[1], groupBox2_, "InstanceListBox", kInstancesList);
  QFont listFont(kWindowFontName);  // its family is later the user's pick
  listFont.setPixelSize(13);
  instanceListBox_->setFont(listFont);
  instancesFilter_ =
      MakeFilter(groupBox2_, kInstancesBox.size(), "InstancesFilter", kInstancesFilterWidth, instanceListBox_);

  groupBox3_ = MakeGroupBox(this, "GroupBox3", QStringLiteral(" Instance-Info "));
  groupBox3_->setGeometry(kDetailsBox);
  instanceInfoMemo_ = new DetailsBox(groupBox3_);
  instanceInfoMemo_->setObjectName(QStringLiteral("InstanceInfoMemo"));
  instanceInfoMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Left alone, the corner between the scroll bars shows the text's
  // background, a white square in the lighter looks; it takes the window's.
  auto* corner = new QWidget;
  corner->setObjectName(QStringLiteral("InstanceInfoCorner"));
  corner->setAutoFillBackground(true);
  instanceInfoMemo_->setCornerWidget(corner);
  rows_[2] = new EdgeAnchors(groupBox3_, kDetailsBox.size());
  rows_[2]->Place(instanceInfoMemo_, kDetailsText, kAllEdges);

  lowerHandle_ = new SplitHandle(Qt::Vertical, this);
  lowerHandle_->setObjectName(QStringLiteral("LowerSplitHandle"));
  middleHandle_ = new SplitHandle(Qt::Horizontal, this);
  middleHandle_->setObjectName(QStringLiteral("MiddleSplitHandle"));
  connect(lowerHandle_, &SplitHandle::pressed, this, [this] { dragStart_ = lowerHeight_; });
  connect(middleHandle_, &SplitHandle::pressed, this, [this] { dragStart_ = instancesWidth_; });
  connect(lowerHandle_, &SplitHandle::dragged, this, &BrowserPage::DragLower);
  connect(middleHandle_, &SplitHandle::dragged, this, &BrowserPage::DragMiddle);

  connect(servicesFilter_, &FilterField::textChanged, this, [this] {
    FilterServices();
    emit filtered();
  });
  connect(instancesFilter_, &FilterField::textChanged, this, [this] {
    FilterInstances();
    emit filtered();
  });
  setTabOrder(servicesFilter_, directoryListBox_);
  setTabOrder(directoryListBox_, instancesFilter_);
  setTabOrder(instancesFilter_, instanceListBox_);
  setTabOrder(instanceListBox_, instanceInfoMemo_);

  resize(designSize_);
  Place();
  PlaceRows();
}

void BrowserPage::SetDesignSize(QSize designSize) {
  if (designSize == designSize_) return;
  designSize_ = designSize;
  Place();
}

// Where the look draws a title taller than the design left room for, each
// box's list moves down below it, its bottom staying.
void BrowserPage::PlaceRows() {
  const std::array<std::pair<QGroupBox*, int>, 3> boxes{
      {{groupBox1_, kServicesList.top()}, {groupBox2_, kInstancesList.top()}, {groupBox3_, kDetailsText.top()}}};
  for (std::size_t i = 0; i < boxes.size(); ++i)
    rows_[i]->SetTopShift(RowsShiftBelowTitle(boxes[i].first, boxes[i].second));
}

void BrowserPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) PlaceRows();
}

BrowserPage::Geometry BrowserPage::LayOut(QSize page, int lowerHeight, int instancesWidth, QSize designSize) {
  // The margins right and below the boxes are those of the design.
  const int right = designSize.width() - kServicesBox.right() - 1;
  const int bottom = designSize.height() - kInstancesBox.bottom() - 1;
  const int width = page.width() - kLeft - right;
  const int height = page.height() - kTop - bottom - kRowGap;
  // The services box keeps its smallest height before the lower boxes do.
  const int lower =
      std::clamp(lowerHeight, kSmallestBoxHeight, std::max(kSmallestBoxHeight, height - kSmallestBoxHeight));
  const int instances = std::clamp(instancesWidth, kSmallestBoxWidth,
                                   std::max(kSmallestBoxWidth, width - kColumnGap - kSmallestBoxWidth));
  const int lowerTop = kTop + height - lower + kRowGap;
  Geometry g;
  g.services = QRect(kLeft, kTop, width, height - lower);
  g.lowerHandle = QRect(kLeft, g.services.bottom() + 1, width, kRowGap);
  g.instances = QRect(kLeft, lowerTop, instances, lower);
  g.middleHandle = QRect(g.instances.right() + 1, lowerTop, kColumnGap, lower);
  g.details = QRect(g.middleHandle.right() + 1, lowerTop, width - instances - kColumnGap, lower);
  return g;
}

void BrowserPage::Place() {
  const int bar = TopBarSpace();
  const Geometry g = LayOut(QSize(width(), height() - bar), lowerHeight_, instancesWidth_, designSize_);
  const QPoint down(0, bar);
  if (topBar_ != nullptr) topBar_->setGeometry(kLeft, kTop, g.services.width(), bar - kRowGap);
  groupBox1_->setGeometry(g.services.translated(down));
  groupBox2_->setGeometry(g.instances.translated(down));
  groupBox3_->setGeometry(g.details.translated(down));
  lowerHandle_->setGeometry(g.lowerHandle.translated(down));
  middleHandle_->setGeometry(g.middleHandle.translated(down));
}

// The boxes are laid out below the top bar, as on a page that much shorter.
int BrowserPage::TopBarSpace() const {
  return topBar_ != nullptr && !topBar_->isHidden() ? topBar_->sizeHint().height() + kRowGap : 0;
}

void BrowserPage::SetTopBar(QWidget* bar) {
  topBar_ = bar;
  bar->setParent(this);
  bar->hide();
  Place();
}

void BrowserPage::ShowTopBar(bool shown) {
  if (topBar_ == nullptr) return;
  topBar_->setVisible(shown);
  Place();
}

void BrowserPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Place();
}

void BrowserPage::SetSplits(int lowerHeight, int instancesWidth) {
  lowerHeight_ = lowerHeight;
  instancesWidth_ = instancesWidth;
  Place();
}

void BrowserPage::DragLower(int distance) {
  // Dragged down, the lower boxes lose height; what the page cannot give is
  // not kept, so the handle stays under the mouse.
  const Geometry g =
      LayOut(QSize(width(), height() - TopBarSpace()), dragStart_ - distance, instancesWidth_, designSize_);
  SetSplits(g.instances.height(), instancesWidth_);
}

void BrowserPage::DragMiddle(int distance) {
  const Geometry g = LayOut(QSize(width(), height() - TopBarSpace()), lowerHeight_, dragStart_ + distance, designSize_);
  SetSplits(lowerHeight_, g.instances.width());
}

int BrowserPage::FilterServices() { return ApplyFilter(*directoryListBox_, servicesFilter_->text()); }

int BrowserPage::FilterInstances() { return ApplyFilter(*instanceListBox_, instancesFilter_->text()); }

void BrowserPage::ApplyCaptions(const LanguageCaptions& captions) {
  groupBox1_->setTitle(captions.groupBox1);
  groupBox2_->setTitle(captions.groupBox2);
  groupBox3_->setTitle(captions.groupBox3);
  PlaceRows();
  // A screen reader says what each control is, not the title's spaces.
  for (QGroupBox* box : {groupBox1_, groupBox2_, groupBox3_}) box->setAccessibleName(box->title().trimmed());
  directoryListBox_->setAccessibleName(captions.servicesListName);
  instanceListBox_->setAccessibleName(captions.instancesListName);
  instanceInfoMemo_->setAccessibleName(captions.detailsName);
  servicesFilter_->setAccessibleName(captions.servicesFilterName);
  instancesFilter_->setAccessibleName(captions.instancesFilterName);
  for (FilterField* field : {servicesFilter_, instancesFilter_}) {
    field->setPlaceholderText(captions.filterPlaceholder);
    field->setToolTip(captions.filterTip);
    field->SetClearCaption(captions.clearFilter);
  }
}

}  // namespace quorvel
