#include "ui/setup_page.h"

#include <utility>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QEvent>
#include <QSignalBlocker>
#include "ui/edge_anchors.h"
#include "ui/group_title.h"
#include "ui/language_captions.h"
#include "ui/named_combo_accessible.h"
#include "ui/page_design.h"

namespace quorvel {

namespace {

// The group box follows the page's left, top and right edges; its rows stand
// at these places inside it.
constexpr QRect kGroupBox(8, 6, 608, 89);
constexpr int kComboWidth = 145;
constexpr int kComboHeight = 21;
constexpr QPoint kFontLabel(8, 17);
constexpr QPoint kLanguageLabel(8, 40);
constexpr QPoint kStyleLabel(8, 64);
constexpr QPoint kFontCombo(138, 14);
constexpr QPoint kLanguageCombo(138, 37);
constexpr QPoint kStyleCombo(138, 60);

QLabel* MakeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

QComboBox* MakeCombo(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QLatin1String(name));
  combo->setEditable(false);
  // A name before any item: a screen reader's first look is kept.
  combo->setAccessibleName(QLatin1String(name));
  return combo;
}

void SetLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

}  // namespace

SetupPage::SetupPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SetupPage"));
  InstallNamedComboAccessible();
  resize(kPageDesignSize);
  groupBox_ = new QGroupBox(this);
  groupBox_->setObjectName(QStringLiteral("PresentationGroupBox"));
  anchors_ = new EdgeAnchors(this, kPageDesignSize);
  anchors_->Place(groupBox_, kGroupBox, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
  fontLabel_ = MakeLabel(groupBox_, "FontLabel");
  languageLabel_ = MakeLabel(groupBox_, "LanguageLabel");
  styleLabel_ = MakeLabel(groupBox_, "StyleLabel");
  fontComboBox_ = MakeCombo(groupBox_, "FontComboBox");
  languageComboBox_ = MakeCombo(groupBox_, "LanguageComboBox");
  styleComboBox_ = MakeCombo(groupBox_, "StyleComboBox");
  // The language names are never translated.
  languageComboBox_->addItems({QStringLiteral("Auto"), QStringLiteral("Deutsch"), QStringLiteral("English")});
  languageComboBox_->setCurrentIndex(-1);

  // Selections made by the program block signals, so these fire for the user only.
  connect(fontComboBox_, &QComboBox::currentIndexChanged, this,
          [this] { emit fontComboBoxChange(fontComboBox_->currentText()); });
  connect(languageComboBox_, &QComboBox::currentIndexChanged, this, &SetupPage::languageComboBoxChange);
  connect(styleComboBox_, &QComboBox::currentIndexChanged, this,
          [this] { emit styleComboBoxChange(styleComboBox_->currentText()); });
  // Named from the start: a screen reader may ask before the window sets
  // the language's captions, and keeps what it was told first.
  ApplyCaptions(CaptionsFor(false, QString(), 0));
}

void SetupPage::SetDesignSize(QSize designSize) { anchors_->SetDesignSize(designSize); }

// The design puts the font list where some looks draw the group box's title;
// then the three rows move down together below the title, and the box grows
// by as much, so that no row comes near its frame.
void SetupPage::PlaceRows() {
  const int shift = RowsShiftBelowTitle(groupBox_, kFontCombo.y());
  const QPoint down(0, shift);
  fontLabel_->move(kFontLabel + down);
  languageLabel_->move(kLanguageLabel + down);
  styleLabel_->move(kStyleLabel + down);
  const QSize combo(kComboWidth, kComboHeight);
  fontComboBox_->setGeometry(QRect(kFontCombo + down, combo));
  languageComboBox_->setGeometry(QRect(kLanguageCombo + down, combo));
  styleComboBox_->setGeometry(QRect(kStyleCombo + down, combo));
  anchors_->Replace(groupBox_, kGroupBox.adjusted(0, 0, 0, shift));
}

void SetupPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) PlaceRows();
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
  // Each list is named by its label, without the label's colon: a screen
  // reader otherwise names it by its value.
  const std::pair<QLabel*, QComboBox*> rows[] = {
      {fontLabel_, fontComboBox_}, {languageLabel_, languageComboBox_}, {styleLabel_, styleComboBox_}};
  for (const auto& [label, combo] : rows) {
    label->setBuddy(combo);
    QString name = label->text();
    if (name.endsWith(u':')) name.chop(1);
    combo->setAccessibleName(name);
  }
  groupBox_->setAccessibleName(captions.presentationGroupBox.trimmed());
  PlaceRows();
}

}  // namespace quorvel
