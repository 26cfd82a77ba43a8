// The window driven by the real workers and the built-in stack against
// python3-zeroconf, inside a network namespace: the type list with its
// descriptions, the instances of the picked type, the exact details, a
// picked instance that leaves, a pick kept across a rebuild, a click that
// changes nothing, and a second show that changes nothing. Offscreen Qt.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "../mdnsbackend/peer_process.h"
#include "browse/service_types.h"
#include "console/quit_message.h"
#include "startup/dns_sd.h"
#include "ui/hang_guard.h"
#include "ui/main_window.h"

namespace quorvel {
namespace {

using testing::kPeerHangGuardMs;

// A python3-zeroconf responder publishing the services of one JSON spec;
// gone (with its goodbyes) when its input closes. Spawned without a fork of
// this many-threaded process.
class Publisher {
 public:
  explicit Publisher(const std::string& spec)
      : process_({"/usr/bin/python3",
                  qEnvironmentVariable("QUORVEL_SOURCE_DIR").toStdString() + "/tests/console/zeroconf_publish.py",
                  spec}) {}
  bool Ready() { return process_.ReadLine() == "ready"; }
  // Unregisters every service of this responder; true once it says so.
  bool Goodbye() { return process_.Send("goodbye") && process_.ReadLine() == "gone"; }
  // Announces the service anew with the changed fields (JSON); true once it did.
  bool Update(const std::string& name, const std::string& changes) {
    return process_.Send("update " + name + " " + changes) && process_.ReadLine() == "updated";
  }

 private:
  testing::PeerProcess process_;
};

// Printer publishes the worked example of the details box; Alpha carries one
// TXT value in ISO-8859-1 (é as one byte) and one in UTF-8 (the spec's
// strings are sent as ISO-8859-1, so "\u00c3\u00bc" goes out as the two bytes
// of ü).
constexpr const char* kServices = R"({"services": [
  {"type": "_ipp._tcp.local.", "name": "Printer", "host": "printer.local.", "port": 631,
   "addresses": ["192.168.1.20"], "txt": {"txtvers": "1", "rp": "printers/x"}},
  {"type": "_http._tcp.local.", "name": "Web", "host": "web.local.", "port": 80,
   "addresses": ["10.0.0.80"], "txt": {"path": "/"}},
  {"type": "_qtest._tcp.local.", "name": "Alpha", "host": "hosta.local.", "port": 8080,
   "addresses": ["10.0.0.1"], "txt": {"x": "caf\u00e9", "u": "M\u00c3\u00bcller"}},
  {"type": "_qtest._tcp.local.", "name": "Beta", "host": "hostb.local.", "port": 9090,
   "addresses": ["10.0.0.2"], "txt": {"k": "v"}}]})";

constexpr const char* kPrinterRow = "IPP (Internet Printing Protocol) (_ipp._tcp.)";
constexpr const char* kWebRow = "World Wide Web HTTP (_http._tcp.)";
constexpr const char* kTestRow = "_qtest._tcp.";

QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows.append(list->item(i)->text());
  return rows;
}

// The rows in any order: instances are listed in the order they resolve.
QStringList SortedRows(const QListWidget* list) {
  QStringList rows = Rows(list);
  rows.sort();
  return rows;
}

int SelectedRow(const QListWidget* list) {
  const auto selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.first());
}

void ClickRow(QListWidget* list, const QString& text) {
  QListWidgetItem* item = list->item(static_cast<int>(Rows(list).indexOf(text)));
  ASSERT_NE(item, nullptr);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

class WindowAgainstZeroconf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-zc-window-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    RegisterQuitMessage("Quorvel");
    LoadServiceDescriptions(folder_);
    publisher_ = std::make_unique<Publisher>(kServices);
    ASSERT_TRUE(publisher_->Ready()) << "the zeroconf responder did not start";
  }
  static void TearDownTestSuite() {
    publisher_.reset();
    FreeServiceDescriptions();
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }

  void SetUp() override {
    ASSERT_TRUE(UseBuiltInBackEnd());
    form_ = std::make_unique<TQuorvelForm>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    types_ = form_->findChild<QListWidget*>("DirectoryListBox");
    instances_ = form_->findChild<QListWidget*>("InstanceListBox");
    details_ = form_->findChild<QPlainTextEdit*>("InstanceInfoMemo");
    ASSERT_TRUE(types_ && instances_ && details_);
  }
  void TearDown() override { form_.reset(); }

  bool WaitForTypes(const QStringList& wanted) {
    return QTest::qWaitFor(
        [&] {
          const QStringList rows = Rows(types_);
          return std::all_of(wanted.begin(), wanted.end(), [&rows](const QString& row) { return rows.contains(row); });
        },
        kPeerHangGuardMs);
  }
  // Picks the type row by a click and waits for these instance rows (sorted).
  void PickType(const QString& row, const QStringList& wanted) {
    ASSERT_TRUE(WaitForTypes({row}));
    ClickRow(types_, row);
    ASSERT_EQ(types_->item(SelectedRow(types_))->text(), row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return SortedRows(instances_) == wanted; }, kPeerHangGuardMs))
        << Rows(instances_).join(", ").toStdString();
  }

  static inline std::string folder_;
  static inline std::unique_ptr<Publisher> publisher_;
  std::unique_ptr<TQuorvelForm> form_;
  QListWidget* types_ = nullptr;
  QListWidget* instances_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
};

TEST_F(WindowAgainstZeroconf, TypesAreListedWithTheirDescriptions) {
  ASSERT_TRUE(WaitForTypes({kPrinterRow, kWebRow, kTestRow})) << Rows(types_).join(", ").toStdString();
  EXPECT_GE(SelectedRow(types_), 0) << "a rebuild selects the first row when none is selected";
  EXPECT_EQ(form_->windowTitle(), "Quorvel using lightweight mDNS");
}

// The details as written, the rule as long as ever: the box shows a shorter
// one when it has less room.
QString WholeDetails(const QPlainTextEdit* details) {
  return details->toPlainText().replace(QRegularExpression("(?m)^=+$"), QString(41, '='));
}

TEST_F(WindowAgainstZeroconf, PickingTheTypeAndInstanceWritesTheExactDetails) {
  PickType(kPrinterRow, {"Printer"});
  // The only row is selected by the rebuild and its details written.
  const QString expected =
      "Host    = printer.local\n"
      "Address = 192.168.1.20 (lo)\n"
      "Port    = 631\n"
      "TXT     = (2)\n"
      "=========================================\n"
      "txtvers = 1\n"
      "rp      = printers/x";
  EXPECT_TRUE(QTest::qWaitFor([&] { return WholeDetails(details_) == expected; }, kPeerHangGuardMs))
      << details_->toPlainText().toStdString();

  PickType(kTestRow, {"Alpha", "Beta"});
  ClickRow(instances_, "Beta");
  EXPECT_EQ(WholeDetails(details_),
            "Host    = hostb.local\n"
            "Address = 10.0.0.2 (lo)\n"
            "Port    = 9090\n"
            "TXT     = (1)\n"
            "=========================================\n"
            "k       = v");
  ClickRow(instances_, "Alpha");
  EXPECT_EQ(WholeDetails(details_), QString::fromUtf8("Host    = hosta.local\n"
                                                      "Address = 10.0.0.1 (lo)\n"
                                                      "Port    = 8080\n"
                                                      "TXT     = (2)\n"
                                                      "=========================================\n"
                                                      "x       = caf\xC3\xA9\n"
                                                      "u       = M\xC3\xBCller"));
}

TEST_F(WindowAgainstZeroconf, APickedInstanceThatSaysGoodbyeLeavesTheListAndItsDetails) {
  Publisher gamma(R"({"services": [{"type": "_qtest._tcp.local.", "name": "Gamma", "host": "hostc.local.",
                      "port": 7070, "addresses": ["10.0.0.3"], "txt": {}}]})");
  ASSERT_TRUE(gamma.Ready());
  PickType(kTestRow, {"Alpha", "Beta", "Gamma"});
  ClickRow(instances_, "Gamma");
  ASSERT_TRUE(details_->toPlainText().startsWith("Host    = hostc.local\n"));
  ASSERT_TRUE(gamma.Goodbye());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return SortedRows(instances_) == QStringList{"Alpha", "Beta"};
      },
      kPeerHangGuardMs))
      << Rows(instances_).join(", ").toStdString();
  // No other instance takes the place of the one that left; the details box says it left.
  EXPECT_EQ(SelectedRow(instances_), -1);
  EXPECT_TRUE(details_->toPlainText().startsWith("Gamma has left the network at "))
      << details_->toPlainText().toStdString();
}

// A picked printer that announces a new state in its TXT record, then a new
// port, then a new address: the details box follows each, and stays picked.
TEST_F(WindowAgainstZeroconf, ThePickedInstancesDetailsFollowItsAnnouncements) {
  Publisher delta(R"({"services": [{"type": "_qfollow._tcp.local.", "name": "Delta", "host": "hostd.local.",
                      "port": 631, "addresses": ["10.0.0.4"], "txt": {"state": "idle"}}]})");
  ASSERT_TRUE(delta.Ready());
  PickType("_qfollow._tcp.", {"Delta"});
  ClickRow(instances_, "Delta");
  const auto shows = [this](const QString& text) {
    return QTest::qWaitFor([&] { return details_->toPlainText().contains(text); }, kPeerHangGuardMs);
  };
  ASSERT_TRUE(shows("state   = idle")) << details_->toPlainText().toStdString();
  // The responder announces a change more than once; the next comes after
  // those, as a new address flushes only what was heard over a second ago
  // (RFC 6762 section 10.2).
  const auto settle = [] { QTest::qWait(2000); };
  ASSERT_TRUE(delta.Update("Delta", R"({"txt": {"state": "printing"}})"));
  EXPECT_TRUE(shows("state   = printing")) << details_->toPlainText().toStdString();
  settle();
  ASSERT_TRUE(delta.Update("Delta", R"({"port": 632})"));
  EXPECT_TRUE(shows("Port    = 632")) << details_->toPlainText().toStdString();
  settle();
  ASSERT_TRUE(delta.Update("Delta", R"({"addresses": ["10.0.0.44"]})"));
  EXPECT_TRUE(shows("Address = 10.0.0.44")) << details_->toPlainText().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !details_->toPlainText().contains("10.0.0.4\n"); }, kPeerHangGuardMs))
      << "the old address leaves: " << details_->toPlainText().toStdString();
  EXPECT_EQ(instances_->item(SelectedRow(instances_))->text(), "Delta");
}

// A new type comes at the end of the list; the picked row stays picked, its
// enumerator goes on and the instances stay.
TEST_F(WindowAgainstZeroconf, PickSurvivesARebuild) {
  PickType(kTestRow, {"Alpha", "Beta"});
  const int picked = SelectedRow(types_);
  const tBJEnum* enumerator = form_->InstanceEnumerator();
  const int before = types_->count();
  Publisher late(R"({"services": [{"type": "_qlate._tcp.local.", "name": "Late", "host": "late.local.",
                     "port": 1, "addresses": ["10.0.0.9"], "txt": {}}]})");
  ASSERT_TRUE(late.Ready());
  ASSERT_TRUE(WaitForTypes({"_qlate._tcp."}));
  EXPECT_EQ(types_->count(), before + 1);
  EXPECT_EQ(types_->item(types_->count() - 1)->text(), "_qlate._tcp.");
  EXPECT_EQ(SelectedRow(types_), picked);
  EXPECT_EQ(form_->InstanceEnumerator(), enumerator) << "the enumerator was restarted";
  EXPECT_EQ(SortedRows(instances_), (QStringList{"Alpha", "Beta"}));
}

TEST_F(WindowAgainstZeroconf, ClickingThePickedTypeAgainChangesNothing) {
  PickType(kTestRow, {"Alpha", "Beta"});
  ClickRow(instances_, "Beta");
  const tBJEnum* enumerator = form_->InstanceEnumerator();
  const QString details = details_->toPlainText();
  const int picked = SelectedRow(instances_);

  ClickRow(types_, kTestRow);
  form_->DirectoryListBoxClick();
  EXPECT_EQ(form_->InstanceEnumerator(), enumerator);
  EXPECT_EQ(SelectedRow(instances_), picked);
  EXPECT_EQ(details_->toPlainText(), details);
}

TEST_F(WindowAgainstZeroconf, ASecondShowChangesNothing) {
  ASSERT_TRUE(WaitForTypes({kPrinterRow}));
  auto* pages = form_->findChild<QTabWidget*>("PageControl1");
  pages->setCurrentIndex(2);
  const tBJBrowse* browser = form_->ServiceBrowser();
  const QString caption = form_->windowTitle();
  form_->hide();
  form_->show();
  EXPECT_EQ(form_->ServiceBrowser(), browser);
  EXPECT_EQ(pages->currentIndex(), 2) << "a later show selected the first page again";
  EXPECT_EQ(form_->windowTitle(), caption);
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
