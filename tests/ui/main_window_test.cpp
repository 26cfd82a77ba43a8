// The main window without a network peer: its class and control names, the
// layout's sizes and edge-following, the caption, the quit channel and the
// quit message, no back-end, the back-end it releases, and the picked type
// and instance across rebuilds (the scripted back-end playing the network).
// Offscreen Qt, inside a namespace of its own (the quit channel is a socket).
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "console/quit_message.h"
#include "fake_backend.h"
#include "platform/quit_channel.h"
#include "startup/dns_sd.h"
#include "ui/edge_anchors.h"
#include "ui/message_recorder.h"
#include "ui/qstring_printer.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::OpKind;

constexpr int kHangGuardMs = 30000;

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-window-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    // Each test starts from no settings: a window of one test keeps its
    // size and orders for the next one otherwise.
    if (const char* config = getenv("XDG_CONFIG_HOME")) config_ = config;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    RegisterQuitMessage("Quorvel");
    ReleaseBackEnd();
  }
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
  std::optional<std::string> config_;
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

// Run under a font set of its own (FONTCONFIG_FILE), the test is told the
// set's default monospace family and the family the details box must take.
TEST_F(MainWindow, DetailsBoxTakesTheFontSetsFixedPitchFamily) {
  const char* monospace = getenv("QUORVEL_TEST_MONOSPACE");
  const char* expected = getenv("QUORVEL_TEST_DETAILS_FAMILY");
  if (monospace == nullptr || expected == nullptr) GTEST_SKIP() << "runs under a font set of its own";
  ASSERT_EQ(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family().toStdString(), monospace)
      << "the font set is not in force: are its fonts installed (scripts/install-deps)?";
  TQuorvelForm form;
  const QFontInfo details(Control<QPlainTextEdit>(form, "InstanceInfoMemo")->font());
  EXPECT_EQ(details.family().toStdString(), expected);
  EXPECT_TRUE(details.fixedPitch());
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
  // The domain box stands where the services box began; that box starts
  // below it, one row gap down.
  const QRect bar = Control<QWidget>(form, "DomainBar")->geometry();
  EXPECT_EQ(bar.topLeft(), QPoint(8, 6));
  EXPECT_EQ(r1.topLeft(), QPoint(8, bar.bottom() + 1 + 7));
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

TEST_F(MainWindow, OpensWithoutQuitChannelWhenFolderIsRefusedAndSaysSoOnce) {
  std::filesystem::permissions(folder_, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  testing::MessageRecorder messages;
  TQuorvelForm form;
  EXPECT_FALSE(form.ListensForQuit());
  EXPECT_TRUE(messages.boxes.empty()) << "said before the window's loop runs";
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
  TQuorvelForm second;
  EXPECT_TRUE(first.ListensForQuit());
  EXPECT_FALSE(second.ListensForQuit());
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.boxes.empty()) << "two windows are no fault of the folder";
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

QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows.append(list->item(i)->text());
  return rows;
}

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
  void SetUp() override {
    MainWindow::SetUp();
    fake_ = &FakeBackEnd::Install();
    form_ = std::make_unique<TQuorvelForm>();
    form_->show();
    types_ = form_->findChild<QListWidget*>("DirectoryListBox");
    instances_ = form_->findChild<QListWidget*>("InstanceListBox");
    details_ = form_->findChild<QPlainTextEdit*>("InstanceInfoMemo");
    ASSERT_TRUE(types_ && instances_ && details_);
    meta_ = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 12; });
    ASSERT_NE(meta_, nullptr);
  }
  void TearDown() override {
    form_.reset();
    EXPECT_EQ(fake_->LiveOps(), 0);
    fake_->Reset();
    MainWindow::TearDown();
  }

  // A service type appears ("_qa") or leaves, as the browser's record query hears it.
  void Type(const std::string& name, bool present = true) {
    fake_->RecordReply(meta_, 12, testing::WireName(name + "._tcp.local"), present ? 120 : 0);
  }
  bool TypesAre(const QStringList& rows) {
    return QTest::qWaitFor([&] { return Rows(types_) == rows; }, kHangGuardMs);
  }
  bool InstancesAre(const QStringList& rows) {
    return QTest::qWaitFor([&] { return Rows(instances_) == rows; }, kHangGuardMs);
  }
  // The browse the window started for the type (the window's thread waits
  // here, so the type must be listed and picked already).
  FakeOp* Browse(const std::string& type) {
    return fake_->WaitFor([&](const FakeOp& op) { return op.kind == OpKind::kBrowse && op.name == type + "._tcp"; });
  }
  int BrowsesStarted(const std::string& type) {
    const auto ops = fake_->Ops();
    return static_cast<int>(std::count_if(ops.begin(), ops.end(), [&](const FakeOp* op) {
      return op->kind == OpKind::kBrowse && op->name == type + "._tcp";
    }));
  }
  // An instance appears and resolves to host <name>.local with one address.
  void Instance(FakeOp* browse, const std::string& name) {
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, name, browse->name + ".", "local.");
    FakeOp* resolve = fake_->WaitFor([&](const FakeOp& op) { return op.kind == OpKind::kResolve && op.name == name; });
    ASSERT_NE(resolve, nullptr) << name;
    fake_->ResolveReply(resolve, name + ".local.", 0, 80, {3, 'k', '=', 'v'});
    FakeOp* a = fake_->WaitFor(
        [&](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 1 && op.name == name + ".local"; });
    ASSERT_NE(a, nullptr) << name;
    fake_->RecordReply(a, 1, {10, 0, 0, 1});
  }
  void Leaves(FakeOp* browse, const std::string& name) {
    fake_->BrowseReply(browse, 0, name, browse->name + ".", "local.");
  }
  void Click(QListWidget* list, const QString& row) {
    QListWidgetItem* item = list->item(static_cast<int>(Rows(list).indexOf(row)));
    ASSERT_NE(item, nullptr) << row.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    ASSERT_EQ(Picked(list), row);
  }
  bool DetailsOf(const std::string& name) {
    return details_->toPlainText().startsWith(QString::fromStdString("Host    = " + name + ".local\n"));
  }

  FakeBackEnd* fake_ = nullptr;
  FakeOp* meta_ = nullptr;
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
  ASSERT_NE(Browse("_qa"), nullptr);

  Click(types_, "_qb._tcp.");
  FakeOp* browse = Browse("_qb");
  ASSERT_NE(browse, nullptr);
  Instance(browse, "i1");
  Instance(browse, "i2");
  Instance(browse, "i3");
  ASSERT_TRUE(InstancesAre({"i1", "i2", "i3"}));
  Click(instances_, "i2");
  ASSERT_TRUE(DetailsOf("i2"));

  Type("_qa", false);
  ASSERT_TRUE(TypesAre({"_qb._tcp.", "_qc._tcp."}));
  EXPECT_EQ(Picked(types_), "_qb._tcp.");
  EXPECT_EQ(BrowsesStarted("_qb"), 1) << "the picked type's browse was restarted";
  EXPECT_FALSE(fake_->Released(browse));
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

  Type("_qc");
  ASSERT_TRUE(TypesAre({"_qb._tcp.", "_qc._tcp."}));
  EXPECT_EQ(Picked(types_), "") << "a later rebuild picks nothing either";
  EXPECT_EQ(form_->InstanceEnumerator(), nullptr);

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
  EXPECT_TRUE(details_->toPlainText().isEmpty());

  Instance(browse, "i3");
  ASSERT_TRUE(InstancesAre({"i1", "i3"}));
  EXPECT_EQ(Picked(instances_), "") << "a later rebuild picks nothing either";
  EXPECT_TRUE(details_->toPlainText().isEmpty());

  Click(instances_, "i3");
  EXPECT_TRUE(DetailsOf("i3"));
}

// ---- beyond the design: filters, orders, status, copy, open, refresh ----

QStringList ShownRows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) {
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
  const QString backEnd = QStringLiteral(" · built-in mDNS stack");
  EXPECT_EQ(form_->StatusText(), "3 service types · 2 instances of _qa._tcp" + backEnd);

  auto* typesFilter = Control<QLineEdit>(*form_, "ServicesFilter");
  auto* instancesFilter = Control<QLineEdit>(*form_, "InstancesFilter");
  QTest::keyClicks(typesFilter, "QB");
  EXPECT_EQ(ShownRows(types_), (QStringList{"_qb._tcp."}));
  EXPECT_EQ(form_->StatusText(), "1 of 3 service types · 2 instances of _qa._tcp" + backEnd);
  EXPECT_EQ(Picked(types_), "_qa._tcp.") << "a hidden pick stays picked";

  struct Case {
    const char* typed;
    QStringList shown;
  };
  const Case cases[] = {{"PRINT", {"printer-one"}}, {"scanner.LOCAL", {"scanner"}}, {"10.0.0", {"printer-one", "scanner"}},
                        {"nothing", {}}};
  for (const Case& c : cases) {
    instancesFilter->clear();
    QTest::keyClicks(instancesFilter, c.typed);
    EXPECT_EQ(ShownRows(instances_), c.shown) << c.typed;
  }
  instancesFilter->setText("scan");
  Instance(browse, "printer-two");
  ASSERT_TRUE(InstancesAre({"printer-one", "scanner", "printer-two"}));
  EXPECT_EQ(ShownRows(instances_), (QStringList{"scanner"})) << "a rebuild keeps the filter";
  EXPECT_EQ(form_->StatusText(), "1 of 3 service types · 1 of 3 instances of _qa._tcp" + backEnd);

  typesFilter->setFocus();
  QTest::keyClick(typesFilter, Qt::Key_Escape);
  EXPECT_TRUE(typesFilter->text().isEmpty());
  EXPECT_EQ(ShownRows(types_), Rows(types_));
}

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
  EXPECT_EQ(Rows(instances_), (QStringList{"alpha", "Printer 2", "Printer 10"}));
  EXPECT_EQ(Picked(instances_), "Printer 10");
  Type("_qaa");
  ASSERT_TRUE(TypesAre({"_qa._tcp.", "_qaa._tcp.", "_qb._tcp.", "_qc._tcp."})) << "new rows take their place";

  // Back to arrival: the rows as they came.
  Control<QAction>(*form_, "ServicesByArrivalAction")->trigger();
  Control<QAction>(*form_, "InstancesByArrivalAction")->trigger();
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
      {"CopyDetailsAction", details_->toPlainText()},
      {"CopyJsonAction",
       R"({"name":"i1","host":"i1.local","port":80,"addresses":[{"address":"10.0.0.1","interface":""}],"txt":["k=v"]})"},
  };
  for (const Case& c : cases) {
    QGuiApplication::clipboard()->clear();
    auto* action = Control<QAction>(*form_, c.action);
    ASSERT_TRUE(action->isEnabled()) << c.action;
    action->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected) << c.action;
  }
  // The keys, while the instance list has the focus.
  form_->activateWindow();
  instances_->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return instances_->hasFocus(); }, kHangGuardMs));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(instances_, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "i1.local:80");
  // The details box: selected with the keyboard alone.
  details_->setFocus();
  QTest::keyClick(details_, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(details_, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(details_->textCursor().selectedText(), details_->toPlainText().section('\n', 0, 0));
}

TEST_F(Picks, EnterAndDoubleClickOpenAWebServiceAndAFailureIsSaidInABox) {
  testing::MessageRecorder messages;
  std::vector<QString> opened;
  bool opens = true;
  form_->SetLinkOpener([&](const QUrl& url) {
    opened.push_back(url.toString());
    return opens;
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
  EXPECT_EQ(opened, (std::vector<QString>{"http://web.local:80/", "http://web.local:80/"}));
  EXPECT_TRUE(messages.boxes.empty());

  opens = false;
  Control<QAction>(*form_, "OpenAction")->trigger();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "http://web.local:80/ could not be opened.");
  EXPECT_EQ(messages.boxes[0].icon, platform::MessageBoxIcon::Warning);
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
  const auto metaQueries = [&] {
    const auto ops = fake_->Ops();
    return std::count_if(ops.begin(), ops.end(),
                         [](const FakeOp* op) { return op->kind == OpKind::kQuery && op->rrtype == 12; });
  };
  ASSERT_EQ(metaQueries(), 1);

  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  QTest::keyClick(form_.get(), Qt::Key_F5);
  form_->Refresh();  // within the second: not asked
  // The workers start their operations on their own threads.
  EXPECT_TRUE(fake_->WaitUntil([&] { return metaQueries() == 2 && BrowsesStarted("_qa") == 2; }))
      << metaQueries() << " type queries, " << BrowsesStarted("_qa") << " browses";
  EXPECT_TRUE(fake_->Released(meta_));
  EXPECT_TRUE(fake_->Released(browse));
  EXPECT_EQ(Rows(types_), (QStringList{"_qa._tcp."}));
  EXPECT_EQ(Rows(instances_), (QStringList{"i1"}));
  EXPECT_TRUE(form_->StatusText().startsWith("Searching…") || form_->StatusText().startsWith("1 service type"));

  meta_ = fake_->WaitFor(
      [](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 12 && !op.released; });
  ASSERT_NE(meta_, nullptr);
  Type("_qa");
  FakeOp* again = fake_->WaitFor(
      [](const FakeOp& op) { return op.kind == OpKind::kBrowse && op.name == "_qa._tcp" && !op.released; });
  ASSERT_NE(again, nullptr);
  Instance(again, "i2");
  ASSERT_TRUE(InstancesAre({"i2"})) << "after the grace the lists hold what answered again";
  EXPECT_EQ(Rows(types_), (QStringList{"_qa._tcp."}));
  EXPECT_EQ(form_->StatusText(), "1 service type · 1 instance of _qa._tcp · built-in mDNS stack");
  EXPECT_EQ(metaQueries(), 2) << "the second refresh within a second asked again";
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
