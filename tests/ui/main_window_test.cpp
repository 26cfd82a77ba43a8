// The main window without a network peer: its class and control names, the
// layout's sizes and edge-following, the caption, the quit channel and the
// quit message, no back-end, and the back-end it releases. Offscreen Qt,
// inside a namespace of its own (the quit channel is a socket).
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

#include "console/quit_message.h"
#include "platform/quit_channel.h"
#include "startup/dns_sd.h"
#include "ui/edge_anchors.h"

namespace quorvel {
namespace {

constexpr int kHangGuardMs = 30000;

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-window-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    RegisterQuitMessage("Quorvel");
    ReleaseBackEnd();
  }
  void TearDown() override {
    ReleaseBackEnd();
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

template <class T>
T* Control(const TQuorvelForm& form, const char* name) {
  T* control = form.findChild<T*>(name);
  EXPECT_NE(control, nullptr) << name;
  return control;
}

TEST_F(MainWindow, ClassNameIsTQuorvelForm) {
  TQuorvelForm form;
  EXPECT_STREQ(form.metaObject()->className(), "quorvel::TQuorvelForm");
  EXPECT_STREQ(kMainWindowClassName, "TQuorvelForm");
  EXPECT_EQ(form.objectName(), "QuorvelForm");
}

TEST_F(MainWindow, PagesGroupsAndListsAreThereWithTheirCaptions) {
  TQuorvelForm form;
  form.show();
  auto* pages = Control<QTabWidget>(form, "PageControl1");
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->widget(0)->objectName(), "BrowseTabSheet");
  EXPECT_EQ(pages->widget(1)->objectName(), "SetupTabSheet");
  EXPECT_EQ(pages->widget(2)->objectName(), "AboutTabSheet");
  EXPECT_EQ(pages->tabText(0), "Browser");
  EXPECT_EQ(pages->tabText(1), "Setup");
  EXPECT_EQ(pages->tabText(2), "About");
  EXPECT_EQ(pages->currentIndex(), 0);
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
  EXPECT_TRUE(QFontInfo(font).fixedPitch()) << font.family().toStdString();
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_EQ(Control<QListWidget>(form, "InstanceListBox")->font().pixelSize(), 13);
}

TEST_F(MainWindow, StartsAtItsDesignSizeAndCannotShrinkBelowIt) {
  TQuorvelForm form;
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
  const QRect r1 = box1->geometry(), r2 = box2->geometry(), r3 = box3->geometry(), rm = memo->geometry();
  EXPECT_EQ(r1.topLeft(), QPoint(8, 6));
  EXPECT_EQ(r2.left(), 8);
  EXPECT_EQ(r3.left(), 315);

  form.resize(form.width() + 100, form.height() + 60);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box1->geometry() != r1; }, kHangGuardMs));
  EXPECT_EQ(box1->geometry(), r1.adjusted(0, 0, 100, 60));
  EXPECT_EQ(box2->geometry(), r2.translated(0, 60));
  EXPECT_EQ(box3->geometry(), r3.adjusted(0, 60, 100, 60));
  EXPECT_EQ(memo->geometry(), rm.adjusted(0, 0, 100, 0));
}

struct FollowCase {
  const char* name;
  Qt::Edges edges;
  QRect expected;  // of {10, 20, 30, 40} designed in 100 x 100, shown in 200 x 150
};

class EdgeFollowing : public ::testing::TestWithParam<FollowCase> {};

TEST_P(EdgeFollowing, KeepsDistancesToTheChosenEdges) {
  EXPECT_EQ(EdgeAnchors::Follow({10, 20, 30, 40}, GetParam().edges, {100, 100}, {200, 150}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeFollowing,
    ::testing::Values(FollowCase{"LeftTop", Qt::LeftEdge | Qt::TopEdge, {10, 20, 30, 40}},
                      FollowCase{"AllFour", Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge, {10, 20, 130, 90}},
                      FollowCase{"LeftBottom", Qt::LeftEdge | Qt::BottomEdge, {10, 70, 30, 40}},
                      FollowCase{"LeftRightBottom", Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge, {10, 70, 130, 40}},
                      FollowCase{"NoneKeepsTheCentreInProportion", Qt::Edges(), {35, 40, 30, 40}}),
    [](const ::testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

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
  bool timedOut = false;
  QTimer::singleShot(0, [&form] { PostMessage(form.Handle(), QuitMessage); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QApplication::quit();
  });
  guard.start(kHangGuardMs);
  QApplication::exec();
  EXPECT_FALSE(timedOut) << "the quit message did not end the loop";
  EXPECT_TRUE(Control<QTimer>(form, "Timer1")->isActive()) << "the quit path ran the close handler";
}

TEST_F(MainWindow, QuitsOnItsOwnMessageOnlyNotOnOtherNames) {
  TQuorvelForm form;
  ASSERT_TRUE(form.ListensForQuit());
  form.show();
  bool survivedOtherName = false;
  bool timedOut = false;
  QTimer::singleShot(0, [] { EXPECT_TRUE(platform::PostToRunningCopy(kMainWindowClassName, "OtherQuit")); });
  QTimer::singleShot(300, [&survivedOtherName] {
    survivedOtherName = true;
    EXPECT_TRUE(platform::PostToRunningCopy(kMainWindowClassName, QuitMessageName()));
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QApplication::quit();
  });
  guard.start(kHangGuardMs);
  QApplication::exec();
  EXPECT_TRUE(survivedOtherName) << "quit on a name that is not ours";
  EXPECT_FALSE(timedOut) << "never quit on its own message";
}

TEST_F(MainWindow, OpensWithoutQuitChannelWhenFolderIsRefused) {
  std::filesystem::permissions(folder_, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  TQuorvelForm form;
  EXPECT_FALSE(form.ListensForQuit());
}

TEST_F(MainWindow, DestructionReleasesTheBackEnd) {
  {
    ASSERT_TRUE(UseBuiltInBackEnd());
    TQuorvelForm form;
    form.show();
    EXPECT_NE(form.ServiceBrowser(), nullptr);
  }
  EXPECT_EQ(CurrentBackEnd(), 0);
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
