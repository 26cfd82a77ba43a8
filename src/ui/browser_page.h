// The Browser page: the service types on the network, the instances of the
// picked type and the picked instance's details, each in a group box, with a
// filter field in the title row of each list's box. The boxes stand where the
// design puts them; two handles in the gaps between them move the boundaries
// (the user's splits), and as the page grows the services box takes the
// height and the details box the width. The window puts it on its
// BrowseTabSheet, fills the lists and handles their picks.
#pragma once

#include <QRect>
#include <QWidget>
#include <array>

#include "ui/empty_state.h"
#include "ui/page_design.h"

class QGroupBox;
class QListWidget;

namespace quorvel {

// A list that says why it is empty (empty_state.h).
using ExplainedList = WithEmptyState<QListWidget>;

class DetailsBox;
class EdgeAnchors;
class FilterField;
class SplitHandle;
struct LanguageCaptions;

class BrowserPage : public QWidget {
  Q_OBJECT

 public:
  explicit BrowserPage(QWidget* parent = nullptr);

  void ApplyCaptions(const LanguageCaptions& captions);

  ExplainedList* DirectoryListBox() const { return directoryListBox_; }
  ExplainedList* InstanceListBox() const { return instanceListBox_; }
  DetailsBox* InstanceInfoMemo() const { return instanceInfoMemo_; }
  FilterField* ServicesFilter() const { return servicesFilter_; }
  FilterField* InstancesFilter() const { return instancesFilter_; }

  // The splits as the user left them: the height of the lower boxes and the
  // width of the instances box (the design's 195 and 301 at first). The boxes
  // keep them as the page grows; a page too small for them shrinks them.
  int LowerHeight() const { return lowerHeight_; }
  int InstancesWidth() const { return instancesWidth_; }
  void SetSplits(int lowerHeight, int instancesWidth);
  // A bar above the services box (the domain box); while it is shown the
  // boxes move down by its height.
  void SetTopBar(QWidget* bar);
  // Shows or hides the bar.
  void ShowTopBar(bool shown);

  // The page's size at the window's design size, for which the design's
  // rectangles hold: the toolkit's frames decide it (kPageDesignSize until
  // the window says).
  void SetDesignSize(QSize designSize);

  struct Geometry {
    QRect services, instances, details;
    QRect lowerHandle, middleHandle;  // the gaps between them
  };
  static Geometry LayOut(QSize page, int lowerHeight, int instancesWidth, QSize designSize = kPageDesignSize);

  // Hides the rows that the text in each list's filter field does not match;
  // the number of rows each list shows.
  int FilterServices();
  int FilterInstances();

 signals:
  // The user changed a filter's text; the rows are filtered already.
  void filtered();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Place();
  void PlaceRows();
  int TopBarSpace() const;
  void DragLower(int distance);
  void DragMiddle(int distance);

  QGroupBox* groupBox1_ = nullptr;  // children of this page
  QGroupBox* groupBox2_ = nullptr;
  QGroupBox* groupBox3_ = nullptr;
  ExplainedList* directoryListBox_ = nullptr;
  ExplainedList* instanceListBox_ = nullptr;
  DetailsBox* instanceInfoMemo_ = nullptr;
  FilterField* servicesFilter_ = nullptr;
  FilterField* instancesFilter_ = nullptr;
  SplitHandle* lowerHandle_ = nullptr;
  SplitHandle* middleHandle_ = nullptr;
  std::array<EdgeAnchors*, 3> rows_{};  // what stands below each box's title
  QSize designSize_ = kPageDesignSize;
  QWidget* topBar_ = nullptr;
  int lowerHeight_;
  int instancesWidth_;
  int dragStart_ = 0;  // the split when the handle was pressed
};

}  // namespace quorvel
