// The Browser page: the service types on the network, the instances of the
// picked type and the picked instance's details, each in a group box that
// follows the page's edges. The window puts it on its BrowseTabSheet, fills
// the lists and handles their picks.
#pragma once

#include <QWidget>

class QGroupBox;
class QListWidget;
class QPlainTextEdit;

namespace quorvel {

struct LanguageCaptions;

class BrowserPage : public QWidget {
 public:
  explicit BrowserPage(QWidget* parent = nullptr);

  void ApplyCaptions(const LanguageCaptions& captions);

  QListWidget* DirectoryListBox() const { return directoryListBox_; }
  QListWidget* InstanceListBox() const { return instanceListBox_; }
  QPlainTextEdit* InstanceInfoMemo() const { return instanceInfoMemo_; }

 private:
  QGroupBox* groupBox1_ = nullptr;  // children of this page
  QGroupBox* groupBox2_ = nullptr;
  QGroupBox* groupBox3_ = nullptr;
  QListWidget* directoryListBox_ = nullptr;
  QListWidget* instanceListBox_ = nullptr;
  QPlainTextEdit* instanceInfoMemo_ = nullptr;
};

}  // namespace quorvel
