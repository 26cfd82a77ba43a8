// The main window without a network peer: its class and control names, the
// layout's sizes and edge-following, the caption, the quit channel and the
// quit message, no back-end, the back-end it releases, and the picked type
// and instance across rebuilds (the scripted back-end playing the network).
// Offscreen Qt, inside a namespace of its own (the quit channel is a socket).
#include "ui/hang_guard.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/language_state.h"
#include "console/quit_message.h"
#include "fake_backend.h"
#include "platform/quit_channel.h"
#include "startup/dns_sd.h"
#include "ui/domain_bar.h"
#include "ui/edge_anchors.h"
#include "ui/empty_state.h"
#include "ui/group_title.h"
#include "ui/language_captions.h"
#include "ui/status_line.h"
#include "ui/link_opener.h"
#include "ui/message_recorder.h"
#include "ui/qstring_printer.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::kHangGuardMs;
using testing::OpKind;

// Drives a real TQuorvelForm through its named child controls and checks what they show, first
// with no back-end and then with scripted answers. The base fixture gives each test a temporary
// folder as both runtime and settings directory and drops the process-wide back-end, so nothing
// carries over. Picks installs the fake back-end before it builds the form, then plays the network
// by answering the operations the form starts; AllServices adds the table page on top. Waits on
// the window run Qt's event loop until a condition holds, and the form must be gone before the
// fake is reset and the folder removed.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-window-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer it is given, so the pattern is a writable string
    // and not a literal. The folder it makes is open to its owner only, and the quit channel tests
    // depend on that starting state.
    folder_ = mkdtemp(pattern.data());
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    // Each test starts from no settings: a window of one test keeps its
    // size and orders for the next one otherwise.
    if (const char* config = getenv("XDG_CONFIG_HOME")) config_ = config;
    // The old value was copied into config_ first, because setenv may invalidate the pointer that
    // getenv returned. Both variables name the same folder, so one remove_all at the end clears
    // runtime files and settings together.
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    // The name has to be registered before a form is built or a message posted: the quit tests
    // later send QuitMessage and QuitMessageName().
    RegisterQuitMessage("Quorvel");
    // The back-end belongs to the process and not to a form, so one left over from an earlier test
    // would be picked up by the next window.
    ReleaseBackEnd();
  }
  // Undoes SetUp with the folder removed last, after the back-end is released and the variables no
  // longer point into it. XDG_RUNTIME_DIR is simply unset, while XDG_CONFIG_HOME gets back the
  // value it had before the test.
  void TearDown() override {
    ReleaseBackEnd();
    unsetenv("XDG_RUNTIME_DIR");
    if (config_) {
      setenv("XDG_CONFIG_HOME", config_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
  // Empty means the variable was not set at all, which differs from set to an empty string: in the
  // first case TearDown unsets it again, in the second it restores the empty value.
  std::optional<std::string> config_;
};

// Looks through the whole child tree for an object with both this name and this type. A miss
// records a failure that does not stop the test and returns null, so a test that must not go on
// checks the pointer with an ASSERT of its own.
template <class T>
T* Control(const TQuorvelForm& form, const char* name) {
  T* control = form.findChild<T*>(name);
  EXPECT_NE(control, nullptr) << name;
  return control;
}

TEST_F(MainWindow, ClassNameIsTQuorvelForm) {
  TQuorvelForm form;
  // Qt's meta-object reports the class with its namespace, while kMainWindowClassName is the bare
  // name by which PostToRunningCopy addresses the window. The two are checked apart because they
  // differ on purpose.
  EXPECT_STREQ(form.metaObject()->className(), "quorvel::TQuorvelForm");
  EXPECT_STREQ(kMainWindowClassName, "TQuorvelForm");
  EXPECT_EQ(form.objectName(), "QuorvelForm");
}

TEST_F(MainWindow, PagesGroupsAndListsAreThereWithTheirCaptions) {
  TQuorvelForm form;
  form.show();
  auto* pages = Control<QTabWidget>(form, "PageControl1");
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(pages->widget(0)->objectName(), "BrowseTabSheet");
  EXPECT_EQ(pages->widget(1)->objectName(), "AllServicesTabSheet");
  EXPECT_EQ(pages->widget(2)->objectName(), "SetupTabSheet");
  EXPECT_EQ(pages->widget(3)->objectName(), "AboutTabSheet");
  EXPECT_EQ(pages->tabText(0), "Browser");
  EXPECT_EQ(pages->tabText(1), "All services");
  EXPECT_EQ(pages->tabText(2), "Setup");
  EXPECT_EQ(pages->tabText(3), "About");
  EXPECT_EQ(pages->currentIndex(), 0);
  // The blank on each side belongs to the title and is compared exactly, so trimming a caption
  // makes these three lines fail.
  EXPECT_EQ(Control<QGroupBox>(form, "GroupBox1")->title(), " Services ");
  EXPECT_EQ(Control<QGroupBox>(form, "GroupBox2")->title(), " Service-Instances ");
  EXPECT_EQ(Control<QGroupBox>(form, "GroupBox3")->title(), " Instance-Info ");
  EXPECT_EQ(Control<QListWidget>(form, "DirectoryListBox")->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(Control<QListWidget>(form, "InstanceListBox")->selectionMode(), QAbstractItemView::SingleSelection);
  auto* memo = Control<QPlainTextEdit>(form, "InstanceInfoMemo");
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  auto* timer = Control<QTimer>(form, "Timer1");
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_TRUE(timer->isActive()) << "the first show starts the timer";
}

TEST_F(MainWindow, DetailsBoxHasAFixedPitchFontEvenWithoutCourierNew) {
  TQuorvelForm form;
  const QFont font = Control<QPlainTextEdit>(form, "InstanceInfoMemo")->font();
  // QFont only holds what was asked for; QFontInfo tells which font the system really matched. A
  // missing family that fell back to a proportional font is therefore caught here.
  EXPECT_TRUE(QFontInfo(font).fixedPitch()) << font.family().toStdString();
  // pixelSize() returns -1 for a font set in points, so this also proves that the size is given in
  // pixels and does not vary with the screen's resolution.
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_EQ(Control<QListWidget>(form, "InstanceListBox")->font().pixelSize(), 13);
}

// Run under a font set of its own (FONTCONFIG_FILE), the test is told the
// set's default monospace family and the family the details box must take.
TEST_F(MainWindow, DetailsBoxTakesTheFontSetsFixedPitchFamily) {
  const char* monospace = getenv("QUORVEL_TEST_MONOSPACE");
  const char* expected = getenv("QUORVEL_TEST_DETAILS_FAMILY");
  // An ordinary run sets neither variable and skips the test. Both are needed: one proves that the
  // special font set is active, the other names the result.
  if (monospace == nullptr || expected == nullptr) GTEST_SKIP() << "runs under a font set of its own";
  // Checked before the form is built, so that a wrong environment is reported as such and not as a
  // wrong choice made by the details box.
  ASSERT_EQ(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family().toStdString(), monospace)
      << "the font set is not in force: are its fonts installed (scripts/install-deps)?";
  TQuorvelForm form;
  const QFontInfo details(Control<QPlainTextEdit>(form, "InstanceInfoMemo")->font());
  EXPECT_EQ(details.family().toStdString(), expected);
  EXPECT_TRUE(details.fixedPitch());
}

TEST_F(MainWindow, StartsAtItsDesignSizeAndCannotShrinkBelowIt) {
  TQuorvelForm form;
  // Read before the window is shown, so the size must come from the constructor. With the minimum
  // equal to it, the window can grow but not shrink in either direction.
  EXPECT_EQ(form.size(), QSize(632, 446));
  EXPECT_EQ(form.minimumSize(), QSize(632, 446));
}

// Growing the window: the services group grows both ways, the instances group
// keeps its size and moves down, the details group widens and moves down; the
// controls inside follow their groups.
TEST_F(MainWindow, GroupsFollowTheirEdgesWhenTheWindowGrows) {
  TQuorvelForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* box1 = Control<QGroupBox>(form, "GroupBox1");
  auto* box2 = Control<QGroupBox>(form, "GroupBox2");
  auto* box3 = Control<QGroupBox>(form, "GroupBox3");
  auto* memo = Control<QPlainTextEdit>(form, "InstanceInfoMemo");
  // Geometry is relative to the parent: the group boxes are measured in their page, the memo
  // inside GroupBox3. That is why the memo's expected change below differs from its group's.
  const QRect r1 = box1->geometry(), r2 = box2->geometry(), r3 = box3->geometry(), rm = memo->geometry();
  EXPECT_EQ(r1.topLeft(), QPoint(8, 6));
  EXPECT_EQ(r2.left(), 8);
  EXPECT_EQ(r3.left(), 315);

  form.resize(form.width() + 100, form.height() + 60);
  // The resize reaches the children through events, so the test waits for a change instead of
  // reading at once. GroupBox1 is the one to watch because it follows the right and the bottom
  // edge.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box1->geometry() != r1; }, kHangGuardMs));
  // adjusted() adds to the left, top, right and bottom edges in turn. For a box of 608 x 203 at
  // (8, 6), (0, 0, 100, 60) keeps the corner and gives 708 x 263.
  EXPECT_EQ(box1->geometry(), r1.adjusted(0, 0, 100, 60));
  EXPECT_EQ(box2->geometry(), r2.translated(0, 60));
  EXPECT_EQ(box3->geometry(), r3.adjusted(0, 60, 100, 60));
  // The details group moves down by 60 but keeps its height, so inside it the memo gains only the
  // 100 in width and its own top and bottom stay put.
  EXPECT_EQ(memo->geometry(), rm.adjusted(0, 0, 100, 0));
}

// The domain box shows only once there is somewhere besides the link's own
// to browse, or the user asks for it from the services list: a plain network
// keeps the design's page. Shown, it stands where the services box began and
// the boxes move down below it; the services list's menu offers it.
TEST_F(MainWindow, TheDomainBoxShowsOnlyWhenAskedForOrNeeded) {
  TQuorvelForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* bar = Control<DomainBar>(form, "DomainBar");
  auto* box1 = Control<QGroupBox>(form, "GroupBox1");
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(box1->pos(), QPoint(8, 6));
  const auto actions = Control<QListWidget>(form, "DirectoryListBox")->actions();
  // Searches for the very action object the bar hands out, so a second action with the same
  // caption would not satisfy the test.
  const auto reveal = std::find(actions.begin(), actions.end(), bar->RevealAction());
  ASSERT_NE(reveal, actions.end()) << "the services list's menu offers the domain box";
  bar->RevealAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, kHangGuardMs));
  EXPECT_EQ(bar->pos(), QPoint(8, 6));
  // QRect::bottom() is the last row inside the rectangle, so +1 gives the first row below it and 7
  // is the gap. A bar 40 high at y 6 has its bottom at 45 and puts the box at 53. The design has
  // the same gap between its boxes: 6 + 203 + 7 = 216.
  EXPECT_EQ(box1->pos(), QPoint(8, bar->geometry().bottom() + 1 + 7));
  EXPECT_TRUE(bar->Box()->hasFocus());
}

// Every control's whole rectangle at the window's default size, in its page
// (or its group box), in both languages: the pages get the room the toolkit
// really gives at the window's design size, so the right and bottom edges
// stand where the design puts them, not only the top-left corners. Where
// the look's title of a group box takes more room than the design left, the
// box's rows stand lower by as much (a list keeps its bottom; the Setup
// page's rows move together and their box grows with them).
TEST_F(MainWindow, EveryControlStandsInItsDesignRectangleAtTheDefaultSize) {
  // How a control answers a title taller than planned. kFixed ignores it; kBelowTitleKeepingBottom
  // moves only the top edge, so the control gets shorter; kBelowTitle moves the whole rectangle;
  // kGrowsWithRows keeps the corner and adds the shift to the height.
  enum Follow { kFixed, kBelowTitleKeepingBottom, kBelowTitle, kGrowsWithRows };
  struct Expected {
    const char* name;
    QRect rect;  // in its parent, as designed
    Follow follow;
    const char* box;  // the group box whose title it stands below
    int firstRow;     // the design top of that box's first row
  };
  for (const bool german : {false, true}) {
    TQuorvelForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The first pass leaves the combo box alone and takes the language the form starts in; only
    // the second pass picks German, which is index 1.
    if (german) Control<QComboBox>(form, "LanguageComboBox")->setCurrentIndex(1);
    auto* pages = Control<QTabWidget>(form, "PageControl1");
    // Rectangles are x, y, width and height. The two filters stand at y 0, above the first row of
    // their list, so they are fixed even where the list below them has to give way to the title.
    const std::vector<std::pair<const char*, std::vector<Expected>>> pagesAndControls{
        {"BrowseTabSheet",
         {{"GroupBox1", {8, 6, 608, 203}, kFixed, "", 0},
          {"DirectoryListBox", {11, 19, 594, 181}, kBelowTitleKeepingBottom, "GroupBox1", 19},
          {"ServicesFilter", {400, 0, 200, 16}, kFixed, "", 0},
          {"GroupBox2", {8, 216, 301, 195}, kFixed, "", 0},
          {"InstanceListBox", {8, 16, 284, 171}, kBelowTitleKeepingBottom, "GroupBox2", 16},
          {"InstancesFilter", {143, 0, 150, 16}, kFixed, "", 0},
          {"GroupBox3", {315, 216, 301, 195}, kFixed, "", 0},
          {"InstanceInfoMemo", {8, 16, 287, 171}, kBelowTitleKeepingBottom, "GroupBox3", 16}}},
        {"SetupTabSheet",
         {{"PresentationGroupBox", {8, 6, 608, 89}, kGrowsWithRows, "PresentationGroupBox", 14},
          {"FontComboBox", {138, 14, 145, 21}, kBelowTitle, "PresentationGroupBox", 14},
          {"LanguageComboBox", {138, 37, 145, 21}, kBelowTitle, "PresentationGroupBox", 14},
          {"StyleComboBox", {138, 60, 145, 21}, kBelowTitle, "PresentationGroupBox", 14}}},
        {"AboutTabSheet",
         {{"GroupBox5", {8, 6, 608, 404}, kFixed, "", 0},
          {"AboutPanel", {45, 49, 516, 305}, kFixed, "", 0},
          {"ProductImage", {36, 27, 48, 48}, kFixed, "", 0},
          {"NameVersionLabel", {83, 26, 368, 25}, kFixed, "", 0},
          {"CopyrightLabel", {83, 56, 368, 16}, kFixed, "", 0},
          {"About1Label", {53, 81, 433, 13}, kFixed, "", 0},
          {"About2Label", {66, 100, 409, 26}, kFixed, "", 0},
          {"About3Label", {106, 139, 337, 26}, kFixed, "", 0},
          {"About4Label", {74, 175, 393, 39}, kFixed, "", 0},
          {"PayPalImage", {185, 220, 167, 76}, kFixed, "", 0}}},
    };
    for (const auto& [sheet, controls] : pagesAndControls) {
      // A tab widget sizes the page it shows, and a hidden page can still hold an older geometry.
      // Each sheet is therefore made current and its events are handled before any rectangle on it
      // is read.
      pages->setCurrentWidget(Control<QWidget>(form, sheet));
      QCoreApplication::processEvents();
      for (const Expected& e : controls) {
        const QWidget* control = Control<QWidget>(form, e.name);
        ASSERT_NE(control, nullptr);
        int shift = 0;
        if (e.follow != kFixed) {
          const QRect title = GroupTitleRect(Control<QGroupBox>(form, e.box));
          // One row stays free between the title and the first control. With the first row
          // designed at 19, a title ending at row 20 gives 20 + 2 - 19 = 3; one ending at 17 gives
          // exactly 0. Shorter titles would give a negative number, and max() keeps the design's
          // place for them.
          shift = std::max(0, title.bottom() + 2 - e.firstRow);
        }
        QRect expected = e.rect;
        // setTop() moves one edge and leaves the bottom where it is. The services list at 19 with
        // height 181 becomes, for a shift of 3, top 22 and height 178.
        if (e.follow == kBelowTitleKeepingBottom) expected.setTop(expected.top() + shift);
        if (e.follow == kBelowTitle) expected.translate(0, shift);
        if (e.follow == kGrowsWithRows) expected.setHeight(expected.height() + shift);
        EXPECT_EQ(control->geometry(), expected) << sheet << " " << e.name << (german ? " (German)" : "");
      }
    }
    // The labels move with their lists and end before them.
    const int shift = Control<QWidget>(form, "FontComboBox")->y() - 14;
    // The labels share the shift of the font row, since the rows of that box move as one. In the
    // design they stand 3, 3 and 4 pixels below the top of the combo box beside them: 17 to 14, 40
    // to 37 and 64 to 60.
    for (const auto& [label, place] : {std::pair{"FontLabel", QPoint(8, 17)}, std::pair{"LanguageLabel", QPoint(8, 40)},
                                       std::pair{"StyleLabel", QPoint(8, 64)}}) {
      const QRect rect = Control<QWidget>(form, label)->geometry();
      EXPECT_EQ(rect.topLeft(), place + QPoint(0, shift)) << label;
      // The combo boxes begin at x 138 and right() is the last column a label covers, so 137 is
      // the furthest it may reach. The German captions have to fit in the same width.
      EXPECT_LT(rect.right(), 138) << label << (german ? " (German)" : "");
    }
    SetLanguageSetting(0);  // the language is the process's; the next test starts in Auto
  }
}

// Where a look draws a group box's title taller than the design left room
// for, the box's rows move down together below it and nothing touches the
// frame: in every look, in both languages.
TEST_F(MainWindow, RowsStandBelowEveryLooksGroupTitles) {
  TQuorvelForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* styles = Control<QComboBox>(form, "StyleComboBox");
  auto* pages = Control<QTabWidget>(form, "PageControl1");
  // The number of looks is taken from the combo box, because the styles on offer depend on the
  // system the test runs on.
  for (int look = 0; look < styles->count(); ++look) {
    styles->setCurrentIndex(look);
    for (const bool german : {false, true}) {
      Control<QComboBox>(form, "LanguageComboBox")->setCurrentIndex(german ? 1 : 2);
      // Every page is shown once in this look and language before anything is measured. Without
      // the walk, the pages not on display could still carry the layout of the previous round.
      for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
      }
      const QString where = styles->itemText(look) + (german ? " German" : " English");
      for (const auto& [boxName, first] :
           {std::pair{"GroupBox1", "DirectoryListBox"}, std::pair{"GroupBox2", "InstanceListBox"},
            std::pair{"GroupBox3", "InstanceInfoMemo"}, std::pair{"PresentationGroupBox", "FontComboBox"}}) {
        auto* box = Control<QGroupBox>(form, boxName);
        const QRect title = GroupTitleRect(box);
        const QRect row = Control<QWidget>(form, first)->geometry();
        // At least one free row between title and control: a title ending at row 20 allows a
        // control from row 22 on. It is the same gap the rectangle test works out with its + 2.
        EXPECT_GT(row.top(), title.bottom() + 1) << where.toStdString() << " " << boxName;
        // Keeps the control off the lower frame. In a box 195 high the rows run from 0 to 194, and
        // the control has to end at row 192 or above.
        EXPECT_LT(row.bottom(), box->height() - 2) << where.toStdString() << " " << boxName;
      }
      // The Setup page's rows keep the design's distances and stay inside the box.
      const int font = Control<QWidget>(form, "FontComboBox")->y();
      // The distances between the design's tops of 14, 37 and 60 give 23 and 46, and the label's
      // 17 gives 3. Comparing differences and not positions lets the rows move in a look with a
      // taller title while their spacing is still checked.
      EXPECT_EQ(Control<QWidget>(form, "LanguageComboBox")->y() - font, 23) << where.toStdString();
      EXPECT_EQ(Control<QWidget>(form, "StyleComboBox")->y() - font, 46) << where.toStdString();
      EXPECT_EQ(Control<QWidget>(form, "FontLabel")->y() - font, 3) << where.toStdString();
      // In the design the box is 89 high and its last row ends at 60 + 21 - 1 = 80, which leaves 9
      // below it. If the rows moved and the box did not grow by as much, this distance would
      // shrink.
      EXPECT_EQ(Control<QWidget>(form, "PresentationGroupBox")->height() -
                    Control<QWidget>(form, "StyleComboBox")->geometry().bottom(),
                89 - 80)
          << where.toStdString();
    }
  }
  SetLanguageSetting(0);
}

struct FollowCase {
  // Becomes part of the test's name, so it must be unique in the list and made of letters, digits
  // and underscores only.
  const char* name;
  Qt::Edges edges;
  QRect expected;  // of {10, 20, 30, 40} designed in 100 x 100, shown in 200 x 150
};

class EdgeFollowing : public ::testing::TestWithParam<FollowCase> {};

TEST_P(EdgeFollowing, KeepsDistancesToTheChosenEdges) {
  // The arguments are the designed rectangle, the edges it follows, the parent's designed size and
  // the parent's present size.
  EXPECT_EQ(EdgeAnchors::Follow({10, 20, 30, 40}, GetParam().edges, {100, 100}, {200, 150}), GetParam().expected);
}

// The parent grows by 100 x 50. Following both left and right adds the 100 to the width, 30 to
// 130; following the bottom without the top moves y from 20 to 70. With no edge the centre keeps
// its share: x 25 of 100 becomes 100 of 200 halves to 50, less half the width is 35, and y 40 of
// 100 becomes 60 of 150, less 20 is 40.
INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeFollowing,
    ::testing::Values(FollowCase{"LeftTop", Qt::LeftEdge | Qt::TopEdge, {10, 20, 30, 40}},
                      FollowCase{
                          "AllFour", Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge, {10, 20, 130, 90}},
                      FollowCase{"LeftBottom", Qt::LeftEdge | Qt::BottomEdge, {10, 70, 30, 40}},
                      FollowCase{"LeftRightBottom", Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge, {10, 70, 130, 40}},
                      FollowCase{"NoneKeepsTheCentreInProportion", Qt::Edges(), {35, 40, 30, 40}}),
    [](const ::testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

// The caption is the same with and without a back-end, so only BackEnd() tells the two cases
// apart. The inner block destroys the first form before the back-end is chosen, because a form's
// destruction releases the current one.
TEST_F(MainWindow, CaptionNamesTheBuiltInStackOrNoBackEnd) {
  {
    TQuorvelForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Quorvel using lightweight mDNS") << "no back-end";
  }
  ASSERT_TRUE(UseBuiltInBackEnd());
  TQuorvelForm form;
  form.show();
  EXPECT_EQ(form.windowTitle(), "Quorvel using lightweight mDNS");
  EXPECT_EQ(form.BackEnd(), 2);
}

// Nothing signals that something did not happen, so there is no condition to wait for. A fixed
// pause gives a stray start its chance to show before the checks.
TEST_F(MainWindow, NoBackEndStartsNoBrowserAndLeavesBothListsEmpty) {
  TQuorvelForm form;
  form.show();
  QTest::qWait(300);  // whatever was posted has been handled
  EXPECT_EQ(form.BackEnd(), 0);
  EXPECT_EQ(form.ServiceBrowser(), nullptr);
  EXPECT_EQ(form.InstanceEnumerator(), nullptr);
  EXPECT_EQ(Control<QListWidget>(form, "DirectoryListBox")->count(), 0);
  EXPECT_EQ(Control<QListWidget>(form, "InstanceListBox")->count(), 0);
  EXPECT_TRUE(Control<QPlainTextEdit>(form, "InstanceInfoMemo")->toPlainText().isEmpty());
}

// The quit message ends the message loop without closing the window first:
// the timer that a close stops is still running when the loop has ended.
TEST_F(MainWindow, QuitMessageEndsTheLoopWithoutAClose) {
  TQuorvelForm form;
  form.show();
  // A timer of 0 ms fires once an event loop runs, so the message is posted from inside the loop
  // that it is meant to end.
  QTimer::singleShot(0, [&form] { PostMessage(form.Handle(), QuitMessage); });
  EXPECT_TRUE(testing::RunLoopUntilQuit()) << "the quit message did not end the loop";
  EXPECT_TRUE(Control<QTimer>(form, "Timer1")->isActive()) << "the quit path ran the close handler";
}

TEST_F(MainWindow, QuitsOnItsOwnMessageOnlyNotOnOtherNames) {
  TQuorvelForm form;
  // Checked first because both posts below travel through the quit channel: if this window did not
  // own it, the test would say nothing about which names it accepts.
  ASSERT_TRUE(form.ListensForQuit());
  form.show();
  bool survivedOtherName = false;
  QTimer::singleShot(0, [] { EXPECT_TRUE(platform::PostToRunningCopy(kMainWindowClassName, "OtherQuit")); });
  // The right message follows 300 ms after the wrong one. Had the window quit on the other name,
  // the loop would have ended before this ran and the flag would still be false. The other post is
  // expected to return true, so it was delivered and then ignored.
  QTimer::singleShot(300, [&survivedOtherName] {
    survivedOtherName = true;
    EXPECT_TRUE(platform::PostToRunningCopy(kMainWindowClassName, QuitMessageName()));
  });
  const bool quit = testing::RunLoopUntilQuit();
  EXPECT_TRUE(survivedOtherName) << "quit on a name that is not ours";
  EXPECT_TRUE(quit) << "never quit on its own message";
}

TEST_F(MainWindow, OpensWithoutQuitChannelWhenFolderIsRefusedAndSaysSoOnce) {
  // The fresh folder is open to its owner only. Execute permission for others is enough to have it
  // refused, and it must be added before the form is built, since the constructor is where the
  // channel is opened.
  std::filesystem::permissions(folder_, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  // Declared before the form, so that it is already recording while the form is constructed.
  testing::MessageRecorder messages;
  TQuorvelForm form;
  EXPECT_FALSE(form.ListensForQuit());
  EXPECT_TRUE(messages.boxes.empty()) << "said before the window's loop runs";
  // The warning comes from the event loop and not from the constructor. Two rounds are run, and
  // the size check then demands exactly one box, so a warning repeated in the second round would
  // fail as well.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text,
            "A second start with -quit cannot close this window: the folder " + folder_ + " is open to other users.");
  EXPECT_EQ(messages.boxes[0].icon, platform::MessageBoxIcon::Warning);
}

TEST_F(MainWindow, ASecondWindowBesideAListeningOneSaysNothing) {
  testing::MessageRecorder messages;
  TQuorvelForm first;
  // The first window holds the channel by the time this one is constructed. ListensForQuit() is
  // false here just as in the refused folder's case, but for a different reason, and only the
  // refused folder is worth a warning.
  TQuorvelForm second;
  EXPECT_TRUE(first.ListensForQuit());
  EXPECT_FALSE(second.ListensForQuit());
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.boxes.empty()) << "two windows are no fault of the folder";
}

// The inner block ends the form's life before the last check. A service browser that is not null
// shows that the back-end was really in use, so the 0 afterwards comes from the destructor.
TEST_F(MainWindow, DestructionReleasesTheBackEnd) {
  {
    ASSERT_TRUE(UseBuiltInBackEnd());
    TQuorvelForm form;
    form.show();
    EXPECT_NE(form.ServiceBrowser(), nullptr);
  }
  EXPECT_EQ(CurrentBackEnd(), 0);
}

// Texts of the rows in the order shown, including those a filter has hidden. Tests that care about
// hidden rows use ShownRows() instead.
QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows.append(list->item(i)->text());
  return rows;
}

// Reads the selection, which is the highlight the user sees, and not the list's current item. The
// lists allow a single selection, so the first entry is the only one; with nothing selected the
// result is empty and compares equal to "".
QString Picked(const QListWidget* list) {
  const auto selected = list->selectedItems();
  return selected.isEmpty() ? QString() : selected.first()->text();
}

// The picked service type and the picked instance across rebuilds of their
// lists, with the scripted back-end playing the network: a pick stays on its
// row wherever the row moves when rows before it leave; a pick that leaves
// takes its instances and details with it and nothing is picked in its place.
class Picks : public MainWindow {
 protected:
  // The fake has to be installed before the form exists, because the form starts its first query
  // against whatever back-end it finds. A failed ASSERT here skips the test's body, though
  // TearDown still runs.
  void SetUp() override {
    MainWindow::SetUp();
    fake_ = &FakeBackEnd::Install();
    form_ = std::make_unique<TQuorvelForm>();
    form_->show();
    types_ = form_->findChild<QListWidget*>("DirectoryListBox");
    instances_ = form_->findChild<QListWidget*>("InstanceListBox");
    details_ = form_->findChild<QPlainTextEdit*>("InstanceInfoMemo");
    ASSERT_TRUE(types_ && instances_ && details_);
    // The query that lists the service types. Record type 12 is PTR in DNS and type 1, used
    // further down, is an IPv4 address. Type() answers through this operation, so it is kept for
    // the whole test.
    meta_ = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 12; });
    ASSERT_NE(meta_, nullptr);
  }
  // The form goes first, since its destruction must end the operations it started. A count other
  // than 0 then means it left one open. Only after that may the fake be reset and the base fixture
  // release the back-end.
  void TearDown() override {
    form_.reset();
    EXPECT_EQ(fake_->LiveOps(), 0);
    fake_->Reset();
    MainWindow::TearDown();
  }

  // A service type appears ("_qa") or leaves, as the browser's record query hears it.
  void Type(const std::string& name, bool present = true) {
    // The last argument is the record's time to live in seconds. In multicast DNS a record sent
    // with 0 says that its owner is leaving, so the same call serves for both arrival and
    // departure.
    fake_->RecordReply(meta_, 12, testing::WireName(name + "._tcp.local"), present ? 120 : 0);
  }
  // qWaitFor runs the event loop between its looks at the list, which lets the window rebuild it
  // meanwhile. Text and order of the whole list must match; it returns at the first match, or
  // false once the guard time is over.
  bool TypesAre(const QStringList& rows) {
    return QTest::qWaitFor([&] { return Rows(types_) == rows; }, kHangGuardMs);
  }
  bool InstancesAre(const QStringList& rows) {
    return QTest::qWaitFor([&] { return Rows(instances_) == rows; }, kHangGuardMs);
  }
  // The browse the window started for the type (the window's thread waits
  // here, so the type must be listed and picked already).
  FakeOp* Browse(const std::string& type) {
    // Operation names have no final dot, while the rows in the window do: "_qa._tcp" against
    // "_qa._tcp.". An operation already released can match too, so tests that restart a browse add
    // a condition of their own to find the new one.
    return fake_->WaitFor([&](const FakeOp& op) { return op.kind == OpKind::kBrowse && op.name == type + "._tcp"; });
  }
  // Released browses are counted as well, so the number rises with each restart and never falls. A
  // result of 1 therefore proves that the browse was not started again.
  int BrowsesStarted(const std::string& type) {
    const auto ops = fake_->Ops();
    return static_cast<int>(std::count_if(ops.begin(), ops.end(), [&](const FakeOp* op) {
      return op->kind == OpKind::kBrowse && op->name == type + "._tcp";
    }));
  }
  // An instance appears and resolves to host <name>.local with one address.
  void Instance(FakeOp* browse, const std::string& name) {
    // Plays the steps of a discovery in order: the browse reports the name, the window resolves
    // it, and the resolved host leads to an address query. Each answer must wait for the operation
    // that the answer before it set off.
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, name, browse->name + ".", "local.");
    FakeOp* resolve = fake_->WaitFor([&](const FakeOp& op) { return op.kind == OpKind::kResolve && op.name == name; });
    // An ASSERT in a helper leaves the helper only. The calling test goes on, with the failure
    // recorded under the instance's name.
    ASSERT_NE(resolve, nullptr) << name;
    // The port is passed as two bytes, high one first: 0 and 80 make 0 * 256 + 80 = 80. The TXT
    // data is a length byte followed by that many characters, here 3 for "k=v".
    fake_->ResolveReply(resolve, name + ".local.", 0, 80, {3, 'k', '=', 'v'});
    FakeOp* a = fake_->WaitFor(
        [&](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 1 && op.name == name + ".local"; });
    ASSERT_NE(a, nullptr) << name;
    fake_->RecordReply(a, 1, {10, 0, 0, 1});
  }
  void Leaves(FakeOp* browse, const std::string& name) {
    // Flags without kDNSServiceFlagsAdd report that the instance has gone.
    fake_->BrowseReply(browse, 0, name, browse->name + ".", "local.");
  }
  void Click(QListWidget* list, const QString& row) {
    // indexOf() gives -1 for a row that is not there, and item(-1) is null, so an unknown row ends
    // in the ASSERT below.
    QListWidgetItem* item = list->item(static_cast<int>(Rows(list).indexOf(row)));
    ASSERT_NE(item, nullptr) << row.toStdString();
    // An item view takes its mouse events on the viewport, and visualItemRect() is in the
    // viewport's coordinates. The click goes to the middle of the row, as a user's would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    ASSERT_EQ(Picked(list), row);
  }
  // Compares the first line only, which is enough to tell whose details are shown, since each
  // scripted instance gets a host named after itself.
  bool DetailsOf(const std::string& name) {
    return details_->toPlainText().startsWith(QString::fromStdString("Host    = " + name + ".local\n"));
  }

  FakeBackEnd* fake_ = nullptr;
  FakeOp* meta_ = nullptr;
  // Held by pointer so that TearDown can destroy it at a chosen moment. The three controls below
  // belong to the form and are not valid after that.
  std::unique_ptr<TQuorvelForm> form_;
  QListWidget* types_ = nullptr;
  QListWidget* instances_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
};

// The fault this guards against: with _qb picked, _qa leaving moved the
// highlight to _qc while _qb's instances stayed, and a click on _qc then
// changed nothing.
TEST_F(Picks, PickedTypeAndInstanceStayPickedWhenRowsBeforeThemLeave) {
  Type("_qa");
  Type("_qb");
  Type("_qc");
  ASSERT_TRUE(TypesAre({"_qa._tcp.", "_qb._tcp.", "_qc._tcp."}));
  EXPECT_EQ(Picked(types_), "_qa._tcp.") << "before any pick the first row is picked";
  // The first row was picked without a click, and this shows that such a pick starts a browse just
  // as a clicked one does.
  ASSERT_NE(Browse("_qa"), nullptr);

  Click(types_, "_qb._tcp.");
  FakeOp* browse = Browse("_qb");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "i1");
  Instance(browse, "i2");
  Instance(browse, "i3");
  ASSERT_TRUE(InstancesAre({"i1", "i2", "i3"}));
  // Neither the first nor the last row is picked, so a pick kept by its row number instead of its
  // name would be noticed when a row before it leaves.
  Click(instances_, "i2");
  ASSERT_TRUE(DetailsOf("i2"));

  Type("_qa", false);
  ASSERT_TRUE(TypesAre({"_qb._tcp.", "_qc._tcp."}));
  EXPECT_EQ(Picked(types_), "_qb._tcp.");
  EXPECT_EQ(BrowsesStarted("_qb"), 1) << "the picked type's browse was restarted";
  EXPECT_FALSE(fake_->Released(browse));
  // No waiting is needed here: the list of types has already been rebuilt, and the instances were
  // not supposed to change at all.
  EXPECT_EQ(Rows(instances_), (QStringList{"i1", "i2", "i3"}));
  EXPECT_EQ(Picked(instances_), "i2");
  EXPECT_TRUE(DetailsOf("i2"));

  Leaves(browse, "i1");
  ASSERT_TRUE(InstancesAre({"i2", "i3"}));
  EXPECT_EQ(Picked(instances_), "i2");
  EXPECT_TRUE(DetailsOf("i2")) << details_->toPlainText().toStdString();

  // The type the highlight would once have wrongly moved to is picked by a click.
  Click(types_, "_qc._tcp.");
  EXPECT_NE(Browse("_qc"), nullptr);
  // Browse() above returned once the new browse had started; by then the old one must have ended,
  // so only the picked type is being watched on this page.
  EXPECT_TRUE(fake_->Released(browse));
  EXPECT_EQ(instances_->count(), 0);
  EXPECT_TRUE(details_->toPlainText().isEmpty());
}

TEST_F(Picks, PickedTypeThatLeavesEmptiesInstancesAndDetailsAndNothingTakesItsPlace) {
  Type("_qa");
  Type("_qb");
  ASSERT_TRUE(TypesAre({"_qa._tcp.", "_qb._tcp."}));
  FakeOp* browse = Browse("_qa");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "i1");
  ASSERT_TRUE(InstancesAre({"i1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return DetailsOf("i1"); }, kHangGuardMs)) << "the first instance is shown";

  Type("_qa", false);
  ASSERT_TRUE(TypesAre({"_qb._tcp."}));
  EXPECT_EQ(Picked(types_), "");
  EXPECT_EQ(form_->InstanceEnumerator(), nullptr);
  EXPECT_EQ(instances_->count(), 0);
  EXPECT_TRUE(details_->toPlainText().isEmpty());

  // A second rebuild while nothing is picked. The rule that picked the first row at the start must
  // not come back to life now and choose _qb.
  Type("_qc");
  ASSERT_TRUE(TypesAre({"_qb._tcp.", "_qc._tcp."}));
  EXPECT_EQ(Picked(types_), "") << "a later rebuild picks nothing either";
  EXPECT_EQ(form_->InstanceEnumerator(), nullptr);

  // After a lost pick the lists still react to the user: a click picks a type and starts its
  // browse.
  Click(types_, "_qb._tcp.");
  EXPECT_NE(Browse("_qb"), nullptr);
}

TEST_F(Picks, PickedInstanceThatLeavesEmptiesTheDetailsAndNothingTakesItsPlace) {
  Type("_qa");
  ASSERT_TRUE(TypesAre({"_qa._tcp."}));
  FakeOp* browse = Browse("_qa");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "i1");
  Instance(browse, "i2");
  ASSERT_TRUE(InstancesAre({"i1", "i2"}));
  Click(instances_, "i2");
  ASSERT_TRUE(DetailsOf("i2"));

  Leaves(browse, "i2");
  ASSERT_TRUE(InstancesAre({"i1"}));
  EXPECT_EQ(Picked(instances_), "");
  // The text holds the time of leaving. It is kept so that the later comparison also fails if the
  // line is written again with a newer minute.
  const QString left = details_->toPlainText();
  EXPECT_TRUE(QRegularExpression("^i2 has left the network at \\d\\d:\\d\\d$").match(left).hasMatch())
      << left.toStdString();

  // Forces another rebuild of the instance list while nothing is picked and the message is on
  // show.
  Instance(browse, "i3");
  ASSERT_TRUE(InstancesAre({"i1", "i3"}));
  EXPECT_EQ(Picked(instances_), "") << "a later rebuild picks nothing either";
  EXPECT_EQ(details_->toPlainText(), left) << "what happened stays said until another pick";

  Click(instances_, "i3");
  EXPECT_TRUE(DetailsOf("i3"));
}

// ---- beyond the design: filters, orders, status, copy, open, refresh ----

QStringList ShownRows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) {
    // A filtered row stays in the list with its text and its number and is only marked hidden.
    if (!list->item(i)->isHidden()) rows.append(list->item(i)->text());
  }
  return rows;
}

TEST_F(Picks, FiltersHideRowsAsYouTypeAndTheStatusLineCountsThem) {
  EXPECT_TRUE(form_->StatusText().startsWith("Searching…")) << form_->StatusText().toStdString();
  Type("_qa");
  Type("_qb");
  Type("_qc");
  ASSERT_TRUE(TypesAre({"_qa._tcp.", "_qb._tcp.", "_qc._tcp."}));
  FakeOp* browse = Browse("_qa");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "printer-one");
  Instance(browse, "scanner");
  ASSERT_TRUE(InstancesAre({"printer-one", "scanner"}));
  const QString backEnd;  // the back-end is named in the tooltip, not the line
  EXPECT_EQ(form_->StatusText(), "3 service types · 2 instances of _qa._tcp" + backEnd);

  auto* typesFilter = Control<QLineEdit>(*form_, "ServicesFilter");
  auto* instancesFilter = Control<QLineEdit>(*form_, "InstancesFilter");
  // Typed in capitals to show that letter case does not count: "QB" leaves _qb._tcp. as the one
  // row on show.
  QTest::keyClicks(typesFilter, "QB");
  EXPECT_EQ(ShownRows(types_), (QStringList{"_qb._tcp."}));
  EXPECT_EQ(form_->StatusText(), "1 of 3 service types · 2 instances of _qa._tcp" + backEnd);
  EXPECT_EQ(Picked(types_), "_qa._tcp.") << "a hidden pick stays picked";

  struct Case {
    const char* typed;
    QStringList shown;
  };
  const Case cases[] = {{"PRINT", {"printer-one"}},
                        {"scanner.LOCAL", {"scanner"}},
                        {"10.0.0", {"printer-one", "scanner"}},
                        {"nothing", {}}};
  for (const Case& c : cases) {
    // Typing adds to what is already in the box, so each case starts from an empty one.
    instancesFilter->clear();
    QTest::keyClicks(instancesFilter, c.typed);
    EXPECT_EQ(ShownRows(instances_), c.shown) << c.typed;
  }
  instancesFilter->setText("scan");
  Instance(browse, "printer-two");
  // This waits on the full list, hidden rows included: the new instance is the third row although
  // the filter keeps it out of sight.
  ASSERT_TRUE(InstancesAre({"printer-one", "scanner", "printer-two"}));
  EXPECT_EQ(ShownRows(instances_), (QStringList{"scanner"})) << "a rebuild keeps the filter";
  EXPECT_EQ(form_->StatusText(), "1 of 3 service types · 1 of 3 instances of _qa._tcp" + backEnd);

  typesFilter->setFocus();
  QTest::keyClick(typesFilter, Qt::Key_Escape);
  EXPECT_TRUE(typesFilter->text().isEmpty());
  EXPECT_EQ(ShownRows(types_), Rows(types_));
}

// The rows arrive out of order on purpose, so that the order by name and the order of arrival
// differ in both lists and neither can pass for the other.
TEST_F(Picks, ByNameOrdersEachListAndThePicksStay) {
  Type("_qc");
  Type("_qa");
  Type("_qb");
  ASSERT_TRUE(TypesAre({"_qc._tcp.", "_qa._tcp.", "_qb._tcp."}));
  FakeOp* browse = Browse("_qc");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "Printer 10");
  Instance(browse, "alpha");
  Instance(browse, "Printer 2");
  ASSERT_TRUE(InstancesAre({"Printer 10", "alpha", "Printer 2"}));
  Click(instances_, "Printer 10");

  Control<QAction>(*form_, "ServicesByNameAction")->trigger();
  EXPECT_EQ(Rows(types_), (QStringList{"_qa._tcp.", "_qb._tcp.", "_qc._tcp."}));
  EXPECT_EQ(Picked(types_), "_qc._tcp.");
  Control<QAction>(*form_, "InstancesByNameAction")->trigger();
  // Numbers inside names count as numbers, so 2 comes before 10, and letter case is set aside. A
  // plain comparison of characters would put both printers before "alpha" and "Printer 10" before
  // "Printer 2".
  EXPECT_EQ(Rows(instances_), (QStringList{"alpha", "Printer 2", "Printer 10"}));
  EXPECT_EQ(Picked(instances_), "Printer 10");
  Type("_qaa");
  ASSERT_TRUE(TypesAre({"_qa._tcp.", "_qaa._tcp.", "_qb._tcp.", "_qc._tcp."})) << "new rows take their place";

  // Back to arrival: the rows as they came.
  Control<QAction>(*form_, "ServicesByArrivalAction")->trigger();
  Control<QAction>(*form_, "InstancesByArrivalAction")->trigger();
  // _qaa came while the list stood in order of name, second from the top. It goes to the end here,
  // so arrival is remembered apart from what was on screen.
  EXPECT_EQ(Rows(types_), (QStringList{"_qc._tcp.", "_qa._tcp.", "_qb._tcp.", "_qaa._tcp."}));
  EXPECT_EQ(Rows(instances_), (QStringList{"Printer 10", "alpha", "Printer 2"}));
}

TEST_F(Picks, CopyPutsAddressHostPortDetailsAndJsonOnTheClipboard) {
  Type("_qa");
  ASSERT_TRUE(TypesAre({"_qa._tcp."}));
  FakeOp* browse = Browse("_qa");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "i1");
  ASSERT_TRUE(InstancesAre({"i1"}));
  // Nothing has been clicked yet, and an instance may or may not be picked by itself. What is
  // ruled out is an enabled copy action with no instance to copy from.
  EXPECT_FALSE(Control<QAction>(*form_, "CopyAddressAction")->isEnabled() && Picked(instances_).isEmpty());
  Click(instances_, "i1");
  ASSERT_TRUE(DetailsOf("i1"));
  struct Case {
    const char* action;
    QString expected;
  };
  const Case cases[] = {
      {"CopyAddressAction", "10.0.0.1"},
      {"CopyHostPortAction", "i1.local:80"},
      // Copied whole: the rule as long as ever, whatever room the box has.
      {"CopyDetailsAction", details_->toPlainText().replace(QRegularExpression("(?m)^=+$"), QString(41, '='))},
      {"CopyJsonAction",
       R"({"name":"i1","host":"i1.local","port":80,"addresses":[{"address":"10.0.0.1","interface":"","interfaces":[]}],"txt":["k=v"]})"},
  };
  for (const Case& c : cases) {
    // Emptied before each case, so that text left by the case before cannot be taken for this
    // one's result.
    QGuiApplication::clipboard()->clear();
    auto* action = Control<QAction>(*form_, c.action);
    // Triggering a disabled action does nothing, so without this check a disabled one would show
    // up only as an empty clipboard.
    ASSERT_TRUE(action->isEnabled()) << c.action;
    action->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected) << c.action;
  }
  // The keys, while the instance list has the focus.
  form_->activateWindow();
  instances_->setFocus();
  // Activation and focus arrive through the event loop. A shortcut that belongs to the list would
  // go nowhere if the key were pressed sooner.
  ASSERT_TRUE(QTest::qWaitFor([&] { return instances_->hasFocus(); }, kHangGuardMs));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(instances_, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "i1.local:80");
  // The details box: selected with the keyboard alone.
  details_->setFocus();
  QTest::keyClick(details_, Qt::Key_Home, Qt::ControlModifier);
  // Ctrl+Home puts the cursor at the start and Shift+End selects to the end of the line. The box
  // does not wrap, so the line on screen is the whole first line of the text.
  QTest::keyClick(details_, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(details_->textCursor().selectedText(), details_->toPlainText().section('\n', 0, 0));
}

// The open-failure box: the URL, the reason, and a button that copies the URL.
QMessageBox* OpenFailedBox() {
  // Qt lists hidden top-level widgets too, so a box that was closed but not yet deleted is passed
  // over by the visibility test.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

TEST_F(Picks, EnterAndDoubleClickOpenAWebServiceAndAFailureIsSaidInABoxThatCopiesTheUrl) {
  std::vector<QString> opened;
  OpenResult answer = OpenResult::kOpened;
  // Stands in for the desktop: it notes the address and reports the result at once. answer is
  // captured by reference, so changing it further down turns the same opener from success to
  // failure.
  form_->SetLinkOpener([&](const QUrl& url, const OpenDone& done) {
    opened.push_back(url.toString());
    done(answer, answer == OpenResult::kOpened ? QString() : QStringLiteral("xdg-open: no method available"));
  });
  Type("_qa");
  Type("_http");
  ASSERT_TRUE(TypesAre({"_qa._tcp.", "_http._tcp."}));
  FakeOp* plain = Browse("_qa");
  ASSERT_NE(plain, nullptr);
  Instance(plain, "thing");
  ASSERT_TRUE(InstancesAre({"thing"}));
  Click(instances_, "thing");
  EXPECT_FALSE(Control<QAction>(*form_, "OpenAction")->isEnabled()) << "a type without a URL form opens nothing";
  // The action is disabled at this point, and triggering it must not get past that to the opener.
  Control<QAction>(*form_, "OpenAction")->trigger();
  EXPECT_TRUE(opened.empty());

  Click(types_, "_http._tcp.");
  FakeOp* web = Browse("_http");
  ASSERT_NE(web, nullptr);
  Instance(web, "web");
  ASSERT_TRUE(InstancesAre({"web"}));
  Click(instances_, "web");
  form_->activateWindow();
  instances_->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return instances_->hasFocus(); }, kHangGuardMs));
  QTest::keyClick(instances_, Qt::Key_Return);
  QListWidgetItem* row = instances_->item(0);
  QTest::mouseDClick(instances_->viewport(), Qt::LeftButton, {}, instances_->visualItemRect(row).center());
  // One entry from the Return key and one from the double click: either way opens the same
  // address, and neither opens it twice.
  EXPECT_EQ(opened, (std::vector<QString>{"http://web.local:80/", "http://web.local:80/"}));
  EXPECT_EQ(OpenFailedBox(), nullptr);

  answer = OpenResult::kNoProgram;
  Control<QAction>(*form_, "OpenAction")->trigger();
  // The box is found right after the trigger, with no loop run in between, so it is shown without
  // holding up the window.
  QMessageBox* box = OpenFailedBox();
  ASSERT_NE(box, nullptr) << "a failure must not pass in silence";
  EXPECT_EQ(box->text(), "http://web.local:80/ could not be opened.");
  // Two parts are joined: the window's own sentence for kNoProgram and, in brackets, the detail
  // the opener passed along with the result.
  EXPECT_EQ(box->informativeText(),
            "Reason: The desktop has no program set up for this kind of address (xdg-open: no method available)");
  auto* copy = box->findChild<QPushButton*>("CopyLinkButton");
  ASSERT_NE(copy, nullptr);
  QGuiApplication::clipboard()->clear();
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://web.local:80/");
  // Using the copy button also closes the box, which happens through events and is therefore
  // waited for.
  EXPECT_TRUE(QTest::qWaitFor([] { return OpenFailedBox() == nullptr; }, kHangGuardMs));
}

// With no built-in stack running (the scripted back-end stands in its place)
// a refresh starts the browses again; the lists keep their rows meanwhile
// and are rebuilt from the new answers.
TEST_F(Picks, RefreshAsksAgainAtMostOnceASecondAndTheListsDoNotFlashEmpty) {
  Type("_qa");
  ASSERT_TRUE(TypesAre({"_qa._tcp."}));
  FakeOp* browse = Browse("_qa");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "i1");
  ASSERT_TRUE(InstancesAre({"i1"}));
  // Counts the type queries started so far, the released ones included, so a refresh shows as the
  // number going from 1 to 2.
  const auto metaQueries = [&] {
    const auto ops = fake_->Ops();
    return std::count_if(ops.begin(), ops.end(),
                         [](const FakeOp* op) { return op->kind == OpKind::kQuery && op->rrtype == 12; });
  };
  ASSERT_EQ(metaQueries(), 1);

  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  QTest::keyClick(form_.get(), Qt::Key_F5);
  // The F5 just above was the refresh that counts. This call follows within the same second and
  // has to be dropped.
  form_->Refresh();  // within the second: not asked
  // The workers start their operations on their own threads.
  EXPECT_TRUE(fake_->WaitUntil([&] { return metaQueries() == 2 && BrowsesStarted("_qa") == 2; }))
      << metaQueries() << " type queries, " << BrowsesStarted("_qa") << " browses";
  EXPECT_TRUE(fake_->Released(meta_));
  EXPECT_TRUE(fake_->Released(browse));
  // The old operations are gone and the new ones have not answered yet, and still the rows are
  // there: this is the moment in which a list cleared too early would flash empty.
  EXPECT_EQ(Rows(types_), (QStringList{"_qa._tcp."}));
  EXPECT_EQ(Rows(instances_), (QStringList{"i1"}));
  // Either text is right here, depending on how far the window has got with the refresh.
  EXPECT_TRUE(form_->StatusText().startsWith("Searching…") || form_->StatusText().startsWith("1 service type"));

  // The released query still matches by kind and type, so it has to be ruled out by name of its
  // state. Type() sends through meta_, which must point to the new query before the next answer.
  meta_ = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 12 && !op.released; });
  ASSERT_NE(meta_, nullptr);
  Type("_qa");
  FakeOp* again = fake_->WaitFor(
      [](const FakeOp& op) { return op.kind == OpKind::kBrowse && op.name == "_qa._tcp" && !op.released; });
  ASSERT_NE(again, nullptr);
  // Only i2 answers the second browse. i1 is not reported as gone, it just stays silent, and it
  // must drop out once the grace time is over.
  Instance(again, "i2");
  ASSERT_TRUE(InstancesAre({"i2"})) << "after the grace the lists hold what answered again";
  EXPECT_EQ(Rows(types_), (QStringList{"_qa._tcp."}));
  EXPECT_EQ(form_->StatusText(), "1 service type · 1 instance of _qa._tcp");
  // Counted once more at the end, since a refresh that was put off instead of dropped would have
  // made its query by now.
  EXPECT_EQ(metaQueries(), 2) << "the second refresh within a second asked again";
}

// ---- the window for everyone: the All services table, keys, states, order ----

// The All services page, with the scripted back-end answering its own browse
// of each type (the Browser page's picked type has one of its own).
class AllServices : public Picks {
 protected:
  void SetUp() override {
    Picks::SetUp();
    pages_ = Control<QTabWidget>(*form_, "PageControl1");
    table_ = Control<QTableView>(*form_, "AllServicesTable");
    search_ = Control<QLineEdit>(*form_, "AllServicesSearch");
    // This details_ hides the one in Picks. Code in this class reads the details of the table
    // page, whereas the inherited DetailsOf() still looks at the Browser page's box.
    details_ = Control<QPlainTextEdit>(*form_, "AllServicesDetails");
  }
  void ShowPage() { pages_->setCurrentWidget(Control<QWidget>(*form_, "AllServicesTabSheet")); }
  // The page's browse of a type: the one started after `before` browses of it.
  FakeOp* TableBrowse(const std::string& type, int before) {
    // Walks the operations in the order of Ops() and takes the one with `before` matches ahead of
    // it. For the type picked on the Browser page before is 1, as that page's browse comes first;
    // for other types it is 0.
    FakeOp* found = nullptr;
    fake_->WaitUntil([&] {
      int seen = 0;
      for (FakeOp* op : fake_->Ops()) {
        if (op->kind != OpKind::kBrowse || op->name != type + "._tcp") continue;
        if (seen++ == before) found = op;
      }
      return found != nullptr;
    });
    return found;
  }
  // An instance that resolves to <name>.local, the port and one IPv4 address.
  void Resolved(FakeOp* browse, const std::string& name, int port, std::vector<std::uint8_t> address) {
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, name, browse->name + ".", "local.");
    FakeOp* resolve = fake_->WaitFor([&](const FakeOp& op) { return op.kind == OpKind::kResolve && op.name == name; });
    ASSERT_NE(resolve, nullptr) << name;
    // Splits the port into high and low byte: 631 becomes 2 and 119, since 2 * 256 + 119 = 631,
    // and 8080 becomes 31 and 144.
    fake_->ResolveReply(resolve, name + ".local.", static_cast<std::uint8_t>(port >> 8),
                        static_cast<std::uint8_t>(port & 0xFF), {4, 'n', '=', static_cast<std::uint8_t>(name[0])});
    FakeOp* a = fake_->WaitFor(
        [&](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 1 && op.name == name + ".local"; });
    ASSERT_NE(a, nullptr) << name;
    fake_->RecordReply(a, 1, address);
  }
  // Reads through the model the view displays, so the cells come in the present sort order and
  // without the rows that the search has removed.
  QStringList Column(int column) const {
    QStringList cells;
    for (int row = 0; row < table_->model()->rowCount(); ++row) {
      cells.append(table_->model()->index(row, column).data().toString());
    }
    return cells;
  }
  bool RowsAre(int rows) {
    return QTest::qWaitFor([&] { return table_->model()->rowCount() == rows; }, kHangGuardMs);
  }
  void PickRow(int row) {
    // Selecting a row does not move the keyboard focus, and the key presses that follow a pick are
    // meant for the table.
    table_->setFocus();
    table_->selectRow(row);
  }

  QTabWidget* pages_ = nullptr;
  QTableView* table_ = nullptr;
  QLineEdit* search_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
};

TEST_F(AllServices, OneTableOfEveryTypeOrderedByEachColumnSearchedAcrossAll) {
  Type("_qa");
  Type("_http");
  ASSERT_TRUE(TypesAre({"_qa._tcp.", "_http._tcp."}));
  // Makes sure the Browser page's browse has started before the table page is opened. That fixes
  // which browse of _qa is number 0 and which is the table's number 1.
  ASSERT_NE(Browse("_qa"), nullptr);  // the Browser page's pick
  ShowPage();
  FakeOp* qa = TableBrowse("_qa", 1);
  FakeOp* http = TableBrowse("_http", 0);
  ASSERT_TRUE(qa && http);
  Resolved(qa, "Printer 10", 631, {10, 0, 0, 10});
  // Waiting for each row before the next answer is sent fixes the order of arrival, which the
  // columns are compared with below.
  ASSERT_TRUE(RowsAre(1));
  Resolved(http, "alpha", 80, {10, 0, 0, 9});
  ASSERT_TRUE(RowsAre(2));
  Resolved(qa, "Printer 2", 9, {192, 168, 1, 2});
  ASSERT_TRUE(RowsAre(3));

  // Columns, in the order the instances arrived.
  const QStringList headers{"Name", "Type", "Host", "Addresses", "Port", "Interface", "Last heard"};
  for (int column = 0; column < headers.size(); ++column) {
    EXPECT_EQ(table_->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
  }
  EXPECT_EQ(Column(0), (QStringList{"Printer 10", "alpha", "Printer 2"}));
  EXPECT_EQ(Column(1)[1], "_http._tcp") << "no description table is loaded here";
  EXPECT_EQ(Column(2), (QStringList{"Printer 10.local", "alpha.local", "Printer 2.local"}));
  EXPECT_EQ(Column(3), (QStringList{"10.0.0.10", "10.0.0.9", "192.168.1.2"}));
  EXPECT_EQ(Column(4), (QStringList{"631", "80", "9"}));
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(Column(6)[0]).hasMatch())
      << Column(6)[0].toStdString();
  EXPECT_EQ(form_->StatusText(), "3 instances across 2 service types");

  // Each column by its value: names as people order them, ports and
  // addresses as numbers.
  struct Order {
    int column;
    Qt::SortOrder order;
    QStringList names;
  };
  const Order orders[] = {
      {0, Qt::AscendingOrder, {"alpha", "Printer 2", "Printer 10"}},
      {0, Qt::DescendingOrder, {"Printer 10", "Printer 2", "alpha"}},
      {1, Qt::AscendingOrder, {"alpha", "Printer 10", "Printer 2"}},
      {3, Qt::AscendingOrder, {"alpha", "Printer 10", "Printer 2"}},
      {4, Qt::AscendingOrder, {"Printer 2", "alpha", "Printer 10"}},
      {4, Qt::DescendingOrder, {"Printer 10", "alpha", "Printer 2"}},
  };
  for (const Order& o : orders) {
    table_->sortByColumn(o.column, o.order);
    EXPECT_EQ(Column(0), o.names) << "column " << o.column << " " << o.order;
  }
  // For these columns the test asks only that sorting keeps all the rows; it does not lay down
  // their order.
  for (const int column : {2, 5, 6}) {
    table_->sortByColumn(column, Qt::AscendingOrder);
    EXPECT_EQ(table_->model()->rowCount(), 3) << column;
  }

  // One search over every column, letter case aside.
  struct Search {
    const char* typed;
    QStringList names;
  };
  // Puts the rows back into a known order, because the searches below compare names in sequence
  // and the last sort was by another column.
  table_->sortByColumn(0, Qt::AscendingOrder);
  const Search searches[] = {{"PRINTER", {"Printer 2", "Printer 10"}},
                             {"_HTTP", {"alpha"}},
                             {"192.168", {"Printer 2"}},
                             {"631", {"Printer 10"}},
                             {"nothing at all", {}}};
  for (const Search& c : searches) {
    search_->setText(c.typed);
    EXPECT_EQ(Column(0), c.names) << c.typed;
  }
  // The last search is still in the box, so the status line counts 0 of 3 and the table's empty
  // text quotes what was typed.
  EXPECT_EQ(form_->StatusText(), "0 of 3 instances across 2 service types");
  // The table was looked up as a plain QTableView. The cast is unchecked and holds only as long as
  // the form builds it as WithEmptyState<QTableView>.
  EXPECT_EQ(static_cast<WithEmptyState<QTableView>*>(table_)->EmptyText(), "Nothing matches “nothing at all”");
  search_->clear();
  EXPECT_EQ(table_->model()->rowCount(), 3);
  // Ctrl+F goes to the page's search.
  form_->activateWindow();
  table_->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return table_->hasFocus(); }, kHangGuardMs));
  QTest::keyClick(table_, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(search_->hasFocus());
}

TEST_F(AllServices, OpenCopiesAndDetailsOfThePickedRow) {
  std::vector<QString> opened;
  form_->SetLinkOpener([&](const QUrl& url, const OpenDone& done) {
    opened.push_back(url.toString());
    done(OpenResult::kOpened, {});
  });
  Type("_http");
  ASSERT_TRUE(TypesAre({"_http._tcp."}));
  ASSERT_NE(Browse("_http"), nullptr);
  ShowPage();
  // Number 1, because the Browser page has already started its own browse of the only type there
  // is.
  FakeOp* http = TableBrowse("_http", 1);
  ASSERT_NE(http, nullptr);
  Resolved(http, "web", 8080, {10, 0, 0, 7});
  ASSERT_TRUE(RowsAre(1));
  form_->activateWindow();
  PickRow(0);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return details_->toPlainText().startsWith("Host    = web.local\n"); }, kHangGuardMs))
      << details_->toPlainText().toStdString();

  struct Case {
    const char* action;
    QString expected;
  };
  const Case cases[] = {
      {"CopyAddressAction", "10.0.0.7"},
      {"CopyHostPortAction", "web.local:8080"},
      {"CopyJsonAction",
       R"({"name":"web","host":"web.local","port":8080,"addresses":[{"address":"10.0.0.7","interface":"","interfaces":[]}],"txt":["n=w"]})"}};
  // These are the same named actions that the Browser page uses. With the table page in front they
  // must work on the row picked in the table.
  for (const Case& c : cases) {
    QGuiApplication::clipboard()->clear();
    Control<QAction>(*form_, c.action)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected) << c.action;
  }
  Control<QAction>(*form_, "CopyDetailsAction")->trigger();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Host    = web.local\n"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return table_->hasFocus(); }, kHangGuardMs));
  QTest::keyClick(table_, Qt::Key_Return);
  EXPECT_EQ(opened, (std::vector<QString>{"http://web.local:8080/"})) << "Enter";
  const QPoint cell = table_->visualRect(table_->model()->index(0, 0)).center();
  QTest::mousePress(table_->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseRelease(table_->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(table_->viewport(), Qt::LeftButton, {}, cell);
  // One more entry than after the Return key: the single click before the double click opened
  // nothing, and the double click opened the address once.
  EXPECT_EQ(opened, (std::vector<QString>{"http://web.local:8080/", "http://web.local:8080/"})) << "double-click";

  // The search hides the picked row: no details of a row not shown.
  search_->setText("zzz");
  EXPECT_TRUE(details_->toPlainText().isEmpty());
  EXPECT_FALSE(Control<QAction>(*form_, "CopyAddressAction")->isEnabled());
  search_->clear();

  // The picked instance leaves: the details box says so.
  PickRow(0);
  ASSERT_TRUE(details_->toPlainText().startsWith("Host"));
  Leaves(http, "web");
  ASSERT_TRUE(RowsAre(0));
  EXPECT_TRUE(
      QRegularExpression("^web has left the network at \\d\\d:\\d\\d$").match(details_->toPlainText()).hasMatch())
      << details_->toPlainText().toStdString();
}

// The fault: picking HTTP a second time listed its instances in reverse, and
// the instance picked before was not picked again.
TEST_F(Picks, ArrivalOrderAndThePickStayAcrossPicksOfTheType) {
  Type("_qa");
  Type("_qb");
  ASSERT_TRUE(TypesAre({"_qa._tcp.", "_qb._tcp."}));
  FakeOp* first = Browse("_qa");
  ASSERT_NE(first, nullptr);
  for (const char* name : {"i1", "i2", "i3"}) Instance(first, name);
  ASSERT_TRUE(QTest::qWaitFor([&] { return instances_->count() == 3; }, kHangGuardMs));
  // The order is recorded instead of written down, so the test holds the second visit to what the
  // first one really showed.
  const QStringList firstOrder = Rows(instances_);
  Click(instances_, "i2");
  Click(types_, "_qb._tcp.");
  ASSERT_NE(Browse("_qb"), nullptr);

  Click(types_, "_qa._tcp.");
  // The first browse has the same name and would match as well, so it is excluded by its address.
  FakeOp* again = fake_->WaitFor(
      [&](const FakeOp& op) { return op.kind == OpKind::kBrowse && op.name == "_qa._tcp" && &op != first; });
  ASSERT_NE(again, nullptr);
  // The network answers in another order this time, the picked one last.
  for (const char* name : {"i3", "i1", "i2"}) {
    fake_->BrowseReply(again, kDNSServiceFlagsAdd, name, "_qa._tcp.", "local.");
  }
  // Finds an operation of this kind and name that is still running. The first visit left released
  // ones with the same names, and an answer sent to one of those would not reach the new browse.
  // Queries must also be for record type 1.
  const auto live = [&](OpKind kind, const std::string& name) {
    FakeOp* found = nullptr;
    fake_->WaitUntil([&] {
      for (FakeOp* op : fake_->Ops()) {
        if (op->kind == kind && op->name == name && !op->released && (kind != OpKind::kQuery || op->rrtype == 1)) {
          found = op;
        }
      }
      return found != nullptr;
    });
    return found;
  };
  const auto resolve = [&](const std::string& name) {
    FakeOp* op = live(OpKind::kResolve, name);
    ASSERT_NE(op, nullptr) << name;
    fake_->ResolveReply(op, name + ".local.", 0, 80, {3, 'k', '=', 'v'});
    FakeOp* a = live(OpKind::kQuery, name + ".local");
    ASSERT_NE(a, nullptr) << name;
    fake_->RecordReply(a, 1, {10, 0, 0, 1});
  };
  resolve("i3");
  resolve("i1");
  // The browse has reported three names but the list holds two: an instance gets its row only once
  // it is resolved. That leaves a moment in which the picked one is missing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return instances_->count() == 2; }, kHangGuardMs));
  EXPECT_EQ(Picked(instances_), "") << "nothing is picked while the kept pick has not come";
  // i2 comes last this time, and yet the list must return to the order of the first visit with i2
  // between the others.
  resolve("i2");
  ASSERT_TRUE(InstancesAre(firstOrder)) << Rows(instances_).join(",").toStdString();
  EXPECT_EQ(Picked(instances_), "i2");
  EXPECT_TRUE(QTest::qWaitFor([&] { return DetailsOf("i2"); }, kHangGuardMs));
}

// Shift+F10 and the Menu key open the focused list's context menu at its row.
TEST_F(Picks, ShiftF10AndTheMenuKeyOpenTheContextMenu) {
  Type("_qa");
  ASSERT_TRUE(TypesAre({"_qa._tcp."}));
  FakeOp* browse = Browse("_qa");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "i1");
  ASSERT_TRUE(InstancesAre({"i1"}));
  Click(instances_, "i1");
  form_->activateWindow();
  instances_->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return instances_->hasFocus(); }, kHangGuardMs));
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                       std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
    QStringList shown;
    // Set before the key press, so it also fires if the menu runs an event loop of its own inside
    // that press. It notes the entries and closes the menu, which would otherwise stay open over
    // the next round.
    QTimer::singleShot(200, [&shown] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (const QAction* action : menu->actions()) {
          // Object names are collected and not captions, so the check does not depend on the
          // language.
          if (!action->isSeparator()) shown.append(action->objectName());
        }
        menu->close();
      }
    });
    QTest::keyClick(instances_, key, modifiers);
    // Longer than the timer's 200 ms, so the timer has fired before shown is read and before it
    // goes out of scope. If no menu opened, the list is empty and the check fails.
    QTest::qWait(300);
    EXPECT_TRUE(shown.contains("OpenAction") && shown.contains("CopyAddressAction") && shown.contains("RefreshAction"))
        << key << ": " << shown.join(",").toStdString();
  }
}

// Ctrl+Tab and Ctrl+Shift+Tab move between the pages from every page and
// its controls; Ctrl+PgDn too. Page keys never change a combo box's value.
TEST_F(MainWindow, CtrlTabTurnsThePageFromEveryControlAndPageKeysLeaveComboBoxesAlone) {
  TQuorvelForm form;
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* pages = Control<QTabWidget>(form, "PageControl1");
  const char* controls[] = {"DirectoryListBox", "InstanceInfoMemo", "AllServicesTable", "AllServicesSearch",
                            "FontComboBox",     "StyleComboBox",    "ProductImage"};
  for (const char* name : controls) {
    auto* control = Control<QWidget>(form, name);
    QWidget* page = pages->widget(0);
    // Finds the page a control lives on by asking each page whether it is an ancestor. The page
    // has to be current before setFocus(), as a hidden control cannot take the focus.
    for (int i = 0; i < pages->count(); ++i) {
      if (pages->widget(i)->isAncestorOf(control)) page = pages->widget(i);
    }
    pages->setCurrentWidget(page);
    control->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, kHangGuardMs)) << name;
    const int at = pages->currentIndex();
    QTest::keyClick(control, Qt::Key_Tab, Qt::ControlModifier);
    // The modulo covers the step from the last page to the first: with four pages, index 3 goes to
    // 0.
    EXPECT_EQ(pages->currentIndex(), (at + 1) % pages->count()) << name;
    // Turning the page moved the focus, so the next key goes to whatever has it now, as it would
    // at a real keyboard. Qt reports Tab with Shift held as Key_Backtab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pages->currentIndex(), at) << name;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), (at + 1) % pages->count()) << name;
  }
  auto* fonts = Control<QComboBox>(form, "FontComboBox");
  pages->setCurrentWidget(Control<QWidget>(form, "SetupTabSheet"));
  fonts->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fonts->hasFocus(); }, kHangGuardMs));
  const QString before = fonts->currentText();
  for (const auto modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
      // Ctrl with a page key turns the page, so the Setup page and the focus are put back before
      // each key.
      pages->setCurrentWidget(Control<QWidget>(form, "SetupTabSheet"));
      fonts->setFocus();
      QTest::keyClick(fonts, key, modifiers);
      EXPECT_EQ(fonts->currentText(), before) << key << " " << modifiers;
    }
  }
  // The settings go to the test's own folder. A value stored and then shown as before would escape
  // the check above, so the files are searched for a font entry; if no .reg file was written there
  // is nothing to object to.
  const std::filesystem::path stored = std::filesystem::path(folder_);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(stored)) {
    if (entry.path().extension() == ".reg") {
      std::ifstream file(entry.path());
      const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find("\"Font\""), std::string::npos) << "a page key stored a font";
    }
  }
}

// A focused control shows a frame in the look's highlight colour, in every
// look, drawn over whatever the look draws.
TEST_F(MainWindow, AFocusedControlShowsAFrameInEveryLook) {
  TQuorvelForm form;
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* styles = Control<QComboBox>(form, "StyleComboBox");
  auto* list = Control<QListWidget>(form, "DirectoryListBox");
  for (int look = 0; look < styles->count(); ++look) {
    styles->setCurrentIndex(look);
    // The list is on the first page, and only a visible control can take the focus and be drawn
    // with its frame.
    Control<QTabWidget>(form, "PageControl1")->setCurrentIndex(0);
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, kHangGuardMs));
    const QImage image = list->grab().toImage();
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    // Two samples of the frame: the leftmost column at half height and the second row from the top
    // at half width. Both lie outside the rows' text, so the colour there comes from the frame.
    for (const QPoint at : {QPoint(0, image.height() / 2), QPoint(image.width() / 2, 1)}) {
      EXPECT_EQ(image.pixelColor(at).rgb(), highlight.rgb()) << styles->itemText(look).toStdString();
    }
  }
}

// Every focusable control has a name a screen reader can say, in both
// languages (the AT-SPI test reads the same through the accessibility bus).
TEST_F(MainWindow, EveryFocusableControlHasAnAccessibleNameInBothLanguages) {
  TQuorvelForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // For each control the English name comes first and the German one second, compared letter by
  // letter.
  const std::vector<std::pair<const char*, QStringList>> named{
      {"DirectoryListBox", {"Service types", "Diensttypen"}},
      {"InstanceListBox", {"Service instances", "Dienst-Instanzen"}},
      {"ServicesFilter", {"Filter service types", "Diensttypen filtern"}},
      {"InstancesFilter", {"Filter service instances", "Dienst-Instanzen filtern"}},
      {"FontComboBox", {"selected font", "ausgewählter Font"}},
      {"LanguageComboBox", {"selected language", "ausgewählte Sprache"}},
      {"StyleComboBox", {"selected style", "ausgwählter Style"}},
  };
  // Index 2 is English and 1 is German in the language box, while the pairs above run the other
  // way round; the expression in the check below translates between them.
  for (const int language : {2, 1}) {
    Control<QComboBox>(form, "LanguageComboBox")->setCurrentIndex(language);
    for (const auto& [name, names] : named) {
      QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Control<QWidget>(form, name));
      ASSERT_NE(control, nullptr) << name;
      EXPECT_EQ(control->text(QAccessible::Name), names[language == 1 ? 1 : 0]) << name;
    }
    // Goes on to the controls not in the table: whatever the Tab key can reach and is not hidden
    // within the form must have a name that is more than blanks.
    for (QWidget* widget : form.findChildren<QWidget*>()) {
      if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(&form)) continue;
      QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
      ASSERT_NE(control, nullptr);
      EXPECT_FALSE(control->text(QAccessible::Name).trimmed().isEmpty())
          << widget->objectName().toStdString() << " " << widget->metaObject()->className();
    }
  }
  SetLanguageSetting(0);
}

// The status line says what it says at the window's default size, German
// too, at 1,000 instances of a type and on the All services page: whole, or
// without the count of types the list shows; a text too long even then is
// cut with its whole in the tooltip. A screen reader always gets the whole.
TEST_F(MainWindow, TheStatusLineIsNotCutAtTheDefaultSizeInBothLanguages) {
  TQuorvelForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* line = form.findChild<StatusLine*>("StatusLine");
  ASSERT_NE(line, nullptr);
  const auto* label = line->findChild<QLabel*>("StatusText");
  for (const int language : {2, 1}) {
    Control<QComboBox>(form, "LanguageComboBox")->setCurrentIndex(language);
    Control<QTabWidget>(form, "PageControl1")->setCurrentIndex(0);
    QCoreApplication::processEvents();
    // The same captions the form uses in this language, so the expected texts follow when a
    // wording changes.
    const LanguageCaptions captions = CaptionsFor(language == 1, "Quorvel", 2);
    const QString instances = captions.instancesOfType.arg(captions.instancesMany.arg(1000), "_printer._tcp");
    const QString whole = captions.typesMany.arg(20) + " · " + instances;
    // Hands over the full text and a shorter one without the count of types; the last argument
    // names the back-end for the tooltip.
    line->SetTexts(whole, instances, captions.backEndBuiltIn);
    // Whether the full text fits depends on the font, so the test measures it with the label's own
    // font and width and expects the shorter one only if it does not.
    EXPECT_EQ(label->text(), label->fontMetrics().horizontalAdvance(whole) <= label->width() ? whole : instances);
    EXPECT_EQ(label->accessibleName(), whole);
    const QString all = captions.instancesInTypes.arg(captions.instancesMany.arg(1000), captions.typesMany.arg(20));
    line->SetText(all, captions.backEndBuiltIn);
    EXPECT_EQ(label->text(), all) << "cut at the default size";
    // This sentence may be too long in some fonts, so both outcomes are allowed. If it was cut, it
    // must end in an ellipsis (0x2026) and the tooltip must begin with the whole of it.
    line->SetText(captions.statusNoInterface, captions.backEndBuiltIn);
    EXPECT_EQ(label->accessibleName(), captions.statusNoInterface);
    if (label->text() != captions.statusNoInterface) {
      EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
      EXPECT_TRUE(label->toolTip().startsWith(captions.statusNoInterface));
    }
  }
  SetLanguageSetting(0);
}

// Rows as tall as the font's full height: an underscore or a descender stays
// inside its row, so the highlighted row below never covers it; a name
// longer than the list ends in "…" with no horizontal scroll bar; a
// right-to-left name is laid out right to left.
TEST_F(MainWindow, RowsShowUnderscoresCutLongNamesAndLayOutRightToLeft) {
  TQuorvelForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (const char* name : {"DirectoryListBox", "InstanceListBox"}) {
    auto* list = Control<QListWidget>(form, name);
    // The rows are put straight into the list, which works because no back-end is running that
    // would rebuild it.
    list->addItem(QStringLiteral("( airplay._tcp.)"));
    list->addItem(QString(200, 'x'));
    list->addItem(QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d printer"));  // Hebrew, then Latin
    QCoreApplication::processEvents();
    const QFontMetrics metrics(list->font());
    // How far ink may reach below the baseline: the font's descent or the drawn letters, whichever
    // is deeper. boundingRect() is measured from the baseline and bottom() is its last row, so a
    // bottom of 3 means 4 rows.
    const int lowest = std::max(metrics.descent(), metrics.boundingRect("_gjpqy").bottom() + 1);
    const QRect row = list->visualItemRect(list->item(0));
    EXPECT_GE(row.height(), metrics.ascent() + lowest) << name;
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << name;
    EXPECT_LE(list->visualItemRect(list->item(1)).width(), list->viewport()->width()) << name;
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(list->item(2));
    // Asks the delegate directly what width it wants. An answer wider than the viewport would
    // bring the horizontal scroll bar back.
    EXPECT_EQ(list->itemDelegate()->sizeHint(option, list->model()->index(2, 0)).width(), list->viewport()->width());
    const QImage image = list->viewport()->grab(list->visualItemRect(list->item(2))).toImage();
    int leftmost = image.width();
    // Looks column by column for the first pixel that differs from the corner, which is taken as
    // the background. The break leaves only the inner loop; the outer one stops because leftmost
    // has changed.
    for (int x = 0; x < image.width() && leftmost == image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) != image.pixelColor(0, 0)) {
          leftmost = x;
          break;
        }
      }
    }
    // Text laid out from the left would start close to column 0, so a start beyond the middle
    // shows that the name stands at the right.
    EXPECT_GT(leftmost, image.width() / 2) << name << ": a right-to-left name stands at the right";
  }
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  // Must exist before any widget is made and outlive them all. Built ahead of InitGoogleTest, it
  // takes Qt's own options out of the argument list first.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Not 0 as soon as one test has failed, which is how the caller learns the result.
  return RUN_ALL_TESTS();
}
