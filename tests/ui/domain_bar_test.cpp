// The domain box and "Ask a host..." in the window, against the scripted
// back-end: a typed domain is browsed (the service-type query of that domain,
// the instances' browse in it) and kept for the next window; a host asked is
// browsed by its own interface index with its "local." names; the status line
// says where the lists come from and what unicast DNS said; a typed text that
// is no domain or no address changes nothing. Offscreen Qt, inside a
// namespace of its own (the window listens on a local socket).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "console/quit_message.h"
#include "fake_backend.h"
#include "mdnsbackend/asked_hosts.h"
#include "mdnsbackend/unicast_notices.h"
#include "platform/ip_address_text.h"
#include "startup/dns_sd.h"
#include "ui/domain_bar.h"
#include "ui/hang_guard.h"
#include "ui/main_window.h"
#include "ui/qstring_printer.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::kHangGuardMs;
using testing::OpKind;

class DomainBox : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-domains-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    RegisterQuitMessage("Quorvel");
    ReleaseBackEnd();
    fake_ = &FakeBackEnd::Install();
    Open();
  }
  void TearDown() override {
    form_.reset();
    EXPECT_EQ(fake_->LiveOps(), 0);
    fake_->Reset();
    ReleaseBackEnd();
    ResetUnicastNotices();
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder_);
  }

  void Open() {
    form_ = std::make_unique<TQuorvelForm>();
    form_->show();
    bar_ = form_->findChild<DomainBar*>("DomainBar");
    types_ = form_->findChild<QListWidget*>("DirectoryListBox");
    ASSERT_TRUE(bar_ && types_);
  }

  // The service-type query started last for that name and interface.
  FakeOp* TypeQuery(const std::string& name, std::uint32_t iface = 0) {
    // The match runs under the fake's lock, which guards `released`.
    return fake_->WaitFor([&](const FakeOp& op) {
      return op.kind == OpKind::kQuery && op.rrtype == 12 && op.name == name && op.iface == iface && !op.released;
    });
  }

  bool StatusSays(const QString& part) {
    return QTest::qWaitFor([&] { return form_->StatusText().contains(part); }, kHangGuardMs);
  }

  std::string folder_;
  FakeBackEnd* fake_ = nullptr;
  std::unique_ptr<TQuorvelForm> form_;
  DomainBar* bar_ = nullptr;
  QListWidget* types_ = nullptr;
};

TEST_F(DomainBox, StartsOnTheLinkAsAlways) {
  EXPECT_EQ(bar_->Box()->currentText(), "local");
  EXPECT_NE(TypeQuery("_services._dns-sd._udp.local."), nullptr);
  EXPECT_FALSE(form_->StatusText().contains("example"));
}

TEST_F(DomainBox, TypedDomainIsBrowsedAndKeptForTheNextWindow) {
  FakeOp* link = TypeQuery("_services._dns-sd._udp.local.");
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(bar_->TypeDomain("Example.Test"));
  FakeOp* domain = TypeQuery("_services._dns-sd._udp.example.test.");
  ASSERT_NE(domain, nullptr);
  EXPECT_TRUE(fake_->Released(link)) << "the link's browse made way";
  EXPECT_EQ(bar_->Box()->currentText(), "example.test");
  EXPECT_TRUE(StatusSays("in example.test."));

  fake_->RecordReply(domain, 12, testing::WireName("_ipp._tcp.example.test"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return types_->count() == 1; }, kHangGuardMs));
  // The picked type's instances are browsed in that domain.
  FakeOp* browse =
      fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse && op.name == "_ipp._tcp"; });
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->domain, "example.test.");
  // An instance found there is resolved there; its row's tooltip says where.
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "P1", "_ipp._tcp.", "example.test.");
  FakeOp* resolve = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kResolve && op.name == "P1"; });
  ASSERT_NE(resolve, nullptr);
  EXPECT_EQ(resolve->domain, "example.test");
  fake_->ResolveReply(resolve, "p1.example.test.", 0, 80, {});
  FakeOp* a = fake_->WaitFor(
      [](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 1 && op.name == "p1.example.test"; });
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, 1, {10, 53, 1, 9});
  auto* instances = form_->findChild<QListWidget*>("InstanceListBox");
  ASSERT_TRUE(QTest::qWaitFor([&] { return instances->count() == 1; }, kHangGuardMs));
  EXPECT_TRUE(instances->item(0)->toolTip().contains("in example.test."))
      << instances->item(0)->toolTip().toStdString();

  form_.reset();  // releases the back-end
  fake_ = &FakeBackEnd::Install();
  Open();
  EXPECT_NE(bar_->Box()->findText("example.test"), -1) << "the typed domain is kept";
  EXPECT_EQ(bar_->Box()->currentText(), "local") << "the window starts on the link again";
}

TEST_F(DomainBox, AskedHostIsBrowsedByItsOwnIndexWithLocalNames) {
  ASSERT_TRUE(bar_->AskHost(" 10.2.0.2 "));
  const auto index = AskedHostIndex(*platform::ParseIpAddress("10.2.0.2"));
  ASSERT_TRUE(index);
  EXPECT_NE(TypeQuery("_services._dns-sd._udp.local.", *index), nullptr);
  EXPECT_EQ(bar_->Box()->currentText(), "via 10.2.0.2");
  EXPECT_TRUE(StatusSays("in local. via 10.2.0.2"));
  // Back to the link: its own browse again.
  bar_->TypeDomain("local");
  EXPECT_NE(TypeQuery("_services._dns-sd._udp.local.", 0), nullptr);
}

TEST_F(DomainBox, TextThatIsNoDomainOrAddressIsSaidAndChangesNothing) {
  FakeOp* link = TypeQuery("_services._dns-sd._udp.local.");
  EXPECT_FALSE(bar_->TypeDomain("a..b"));
  EXPECT_TRUE(StatusSays("Not a domain name: a..b"));
  EXPECT_FALSE(bar_->AskHost("printer.example"));
  EXPECT_TRUE(StatusSays("Not an IP address: printer.example"));
  EXPECT_FALSE(fake_->Released(link));
  EXPECT_EQ(bar_->Box()->count(), 1);
}

TEST_F(DomainBox, WhatUnicastDnsSaysReachesTheStatusLine) {
  ReportUnicastNotice("domain dead.test.", "the name servers (127.0.0.9) do not answer for dead.test.");
  EXPECT_TRUE(StatusSays("do not answer for dead.test."));
}

}  // namespace
}  // namespace quorvel
