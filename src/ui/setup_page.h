// The Setup page: the presentation settings (font of the instance list,
// language, style). The window puts it on its SetupTabSheet.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;

namespace quorvel {

class EdgeAnchors;
struct LanguageCaptions;

class SetupPage : public QWidget {
  Q_OBJECT

 public:
  explicit SetupPage(QWidget* parent = nullptr);

  // Fill the lists; the items "Auto", "Deutsch", "English" of the language
  // list are fixed. Nothing is selected afterwards, and no signal is sent.
  void SetFontList(const QStringList& fonts);
  void SetStyleNames(const QStringList& names);

  // Select without sending a signal: the row of that text, letter case not
  // mattering for fonts and exact for styles; a setting outside 0..2 or a
  // text that is not listed selects nothing.
  void SelectLanguage(int setting);
  void SelectStyle(const QString& name);
  void SelectFont(const QString& name);

  void ApplyCaptions(const LanguageCaptions& captions);

  // The page's size at the window's design size (page_design.h).
  void SetDesignSize(QSize designSize);

  QComboBox* FontComboBox() const { return fontComboBox_; }
  QComboBox* LanguageComboBox() const { return languageComboBox_; }
  QComboBox* StyleComboBox() const { return styleComboBox_; }

 signals:
  // Sent only when the user picks another row.
  void fontComboBoxChange(const QString& name);
  void languageComboBoxChange(int index);
  void styleComboBoxChange(const QString& name);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void PlaceRows();

  EdgeAnchors* anchors_ = nullptr;  // children of this page
  QGroupBox* groupBox_ = nullptr;
  QLabel* fontLabel_ = nullptr;
  QLabel* languageLabel_ = nullptr;
  QLabel* styleLabel_ = nullptr;
  QComboBox* fontComboBox_ = nullptr;
  QComboBox* languageComboBox_ = nullptr;
  QComboBox* styleComboBox_ = nullptr;
};

}  // namespace quorvel
