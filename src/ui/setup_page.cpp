#include "ui/setup_page.h"

#include <algorithm>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include "ui/edge_anchors.h"
#include "ui/language_captions.h"

namespace quorvel {

namespace {

// The page's size when laid out; the group box follows its left, top and
// right edges.
constexpr QSize kDesignSize(624, 418);
constexpr QRect kGroupBox(8, 6, 608, 89);
constexpr int kComboWidth = 145;
constexpr int kComboHeight = 21;
constexpr QPoint kFontCombo(138, 14);
// A free row between the group box's title and the first combo box below it.
constexpr int kTitleGap = 1;

QLabel* MakeLabel(QWidget* parent, const char* name, QPoint place) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->move(place);
  return label;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, QPoint place) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QLatin1String(name));
  combo->setEditable(false);
  combo->setGeometry(QRect(place, QSize(kComboWidth, kComboHeight)));
  return combo;
}

void SetLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

}  // namespace

SetupPage::SetupPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SetupPage"));
  resize(kDesignSize);
  groupBox_ = new QGroupBox(this);
  groupBox_->setObjectName(QStringLiteral("PresentationGroupBox"));
  (new EdgeAnchors(this, kDesignSize))->Place(groupBox_, kGroupBox, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
  fontLabel_ = MakeLabel(groupBox_, "FontLabel", QPoint(8, 17));
  languageLabel_ = MakeLabel(groupBox_, "LanguageLabel", QPoint(8, 40));
  styleLabel_ = MakeLabel(groupBox_, "StyleLabel", QPoint(8, 64));
  fontComboBox_ = MakeCombo(groupBox_, "FontComboBox", kFontCombo);
  languageComboBox_ = MakeCombo(groupBox_, "LanguageComboBox", QPoint(138, 37));
  styleComboBox_ = MakeCombo(groupBox_, "StyleComboBox", QPoint(138, 60));
  // The language names are never translated.
  languageComboBox_->addItems({QStringLiteral("Auto"), QStringLiteral("Deutsch"), QStringLiteral("English")});
  languageComboBox_->setCurrentIndex(-1);

  // Selections made by the program block signals, so these fire for the user only.
  connect(fontComboBox_, &QComboBox::currentIndexChanged, this,
          [this] { emit fontComboBoxChange(fontComboBox_->currentText()); });
  connect(languageComboBox_, &QComboBox::currentIndexChanged, this, &SetupPage::languageComboBoxChange);
  connect(styleComboBox_, &QComboBox::currentIndexChanged, this,
          [this] { emit styleComboBoxChange(styleComboBox_->currentText()); });
  PlaceFontCombo();
}

QRect SetupPage::GroupTitleRect() const {
  QStyleOptionGroupBox option;
  option.initFrom(groupBox_);
  option.text = groupBox_->title();
  option.textAlignment = groupBox_->alignment();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return groupBox_->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, groupBox_);
}

// The design puts the font list where some styles draw the group box's title;
// it moves down below the title, but never onto the language list.
void SetupPage::PlaceFontCombo() {
  const int belowTitle = GroupTitleRect().bottom() + 1 + kTitleGap;
  const int lowest = languageComboBox_->y() - kComboHeight;
  fontComboBox_->move(kFontCombo.x(), std::clamp(belowTitle, kFontCombo.y(), lowest));
}

void SetupPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) PlaceFontCombo();
}

void SetupPage::SetFontList(const QStringList& fonts) {
  const QSignalBlocker block(fontComboBox_);
  fontComboBox_->clear();
  fontComboBox_->addItems(fonts);
  fontComboBox_->setCurrentIndex(-1);
}

void SetupPage::SetStyleNames(const QStringList& names) {
  const QSignalBlocker block(styleComboBox_);
  styleComboBox_->clear();
  styleComboBox_->addItems(names);
  styleComboBox_->setCurrentIndex(-1);
}

void SetupPage::SelectLanguage(int setting) {
  const QSignalBlocker block(languageComboBox_);
  languageComboBox_->setCurrentIndex(setting >= 0 && setting < languageComboBox_->count() ? setting : -1);
}

void SetupPage::SelectStyle(const QString& name) {
  const QSignalBlocker block(styleComboBox_);
  styleComboBox_->setCurrentIndex(styleComboBox_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void SetupPage::SelectFont(const QString& name) {
  const QSignalBlocker block(fontComboBox_);
  fontComboBox_->setCurrentIndex(fontComboBox_->findText(name, Qt::MatchFixedString));
}

void SetupPage::ApplyCaptions(const LanguageCaptions& captions) {
  groupBox_->setTitle(captions.presentationGroupBox);
  SetLabelText(fontLabel_, captions.fontLabel);
  SetLabelText(languageLabel_, captions.languageLabel);
  SetLabelText(styleLabel_, captions.styleLabel);
  PlaceFontCombo();
}

}  // namespace quorvel
