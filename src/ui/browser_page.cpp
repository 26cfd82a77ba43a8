#include "ui/browser_page.h"

#include <QFont>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>

#include "ui/edge_anchors.h"
#include "ui/language_captions.h"
#include "ui/presentation_settings.h"

namespace quorvel {

namespace {

// The page's size when laid out; the services box grows with it both ways,
// the instances box keeps its size and moves down, the details box widens
// and moves down. Each list fills its box.
constexpr QSize kDesignSize(624, 418);
constexpr QRect kServicesBox(8, 6, 608, 203);
constexpr QRect kServicesList(11, 19, 594, 181);
constexpr QRect kInstancesBox(8, 216, 301, 195);
constexpr QRect kInstancesList(8, 16, 284, 171);
constexpr QRect kDetailsBox(315, 216, 301, 195);
constexpr QRect kDetailsText(8, 16, 287, 171);

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& title) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

// A single-selection list filling a group box of that design size.
QListWidget* MakeList(QGroupBox* box, QSize boxSize, const char* name, QRect place) {
  auto* list = new QListWidget(box);
  list->setObjectName(QLatin1String(name));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  (new EdgeAnchors(box, boxSize))->Place(list, place, kAllEdges);
  return list;
}

}  // namespace

BrowserPage::BrowserPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BrowserPage"));
  resize(kDesignSize);
  auto* anchors = new EdgeAnchors(this, kDesignSize);

  groupBox1_ = MakeGroupBox(this, "GroupBox1", QStringLiteral(" Services "));
  anchors->Place(groupBox1_, kServicesBox, kAllEdges);
  directoryListBox_ = MakeList(groupBox1_, kServicesBox.size(), "DirectoryListBox", kServicesList);

  groupBox2_ = MakeGroupBox(this, "GroupBox2", QStringLiteral(" Service-Instances "));
  anchors->Place(groupBox2_, kInstancesBox, Qt::LeftEdge | Qt::BottomEdge);
  instanceListBox_ = MakeList(groupBox2_, kInstancesBox.size(), "InstanceListBox", kInstancesList);
  QFont listFont(kWindowFontName);  // its family is later the user's pick
  listFont.setPixelSize(13);
  instanceListBox_->setFont(listFont);

  groupBox3_ = MakeGroupBox(this, "GroupBox3", QStringLiteral(" Instance-Info "));
  anchors->Place(groupBox3_, kDetailsBox, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
  instanceInfoMemo_ = new QPlainTextEdit(groupBox3_);
  instanceInfoMemo_->setObjectName(QStringLiteral("InstanceInfoMemo"));
  instanceInfoMemo_->setReadOnly(true);
  instanceInfoMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  instanceInfoMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  (new EdgeAnchors(groupBox3_, kDetailsBox.size()))->Place(instanceInfoMemo_, kDetailsText, kAllEdges);
}

void BrowserPage::ApplyCaptions(const LanguageCaptions& captions) {
  groupBox1_->setTitle(captions.groupBox1);
  groupBox2_->setTitle(captions.groupBox2);
  groupBox3_->setTitle(captions.groupBox3);
}

}  // namespace quorvel
