// The platform library bound while its service does not answer: in mode 3
// (library only) the window names the cause in one warning box, once per run,
// and its lists stay empty; in the default mode the library counts as not
// there, the built-in stack is used and no box appears. Run by
// service_not_answering_test.sh, which hides any system bus first.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "browse/service_type_browser.h"
#include "browse/operation_failure.h"
#include "console/quit_message.h"
#include "platform/message_box.h"
#include "startup/dns_sd.h"
#include "ui/hang_guard.h"
#include "ui/main_window.h"

namespace quorvel {
namespace {

using testing::kPeerHangGuardMs;

struct Shown {
  std::string caption;
  std::string text;
  platform::MessageBoxIcon icon;
};

class Unheard : public MessageTarget {
 public:
  void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
};

// Each test: its own runtime folder, the quit message, the boxes shown.
class ServiceNotAnswering : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-nosvc-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    ResetOperationFailures();
    RegisterQuitMessage("Quorvel");
    platform::SetMessageBoxFunction(
        [this](const std::string& caption, const std::string& text, platform::MessageBoxIcon icon) {
          shown.push_back({caption, text, icon});
          return platform::MessageBoxResult::Ok;
        });
  }
  void TearDown() override {
    platform::SetMessageBoxFunction({});
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }

  std::vector<Shown> shown;

 private:
  std::string folder_;
};

TEST_F(ServiceNotAnswering, OneWarningBoxNamesTheCauseOncePerRun) {
  ASSERT_EQ(SelectBackEnd(3), 1) << "the platform DNS-SD library is not installed";
  {
    TQuorvelForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Quorvel using Apple Bonjour");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.empty(); }, kPeerHangGuardMs)) << "no warning box";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "DNS-SD service not answering!");
    EXPECT_EQ(shown[0].text,
              "The DNS-SD library is installed, but its service does not answer (error -65537), so no services "
              "can be listed. Start avahi-daemon, or start Quorvel with FORCE=4 to use its built-in mDNS.");
    EXPECT_EQ(shown[0].icon, platform::MessageBoxIcon::Warning);

    // Another operation failing later in the run brings no second box.
    Unheard nobody;
    { tBJBrowse again(0, "", "_services._dns-sd._udp.local", &nobody, 0xC0FF); }  // its start has been tried
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(form.findChild<QListWidget*>("DirectoryListBox")->count(), 0);
    EXPECT_EQ(form.findChild<QListWidget*>("InstanceListBox")->count(), 0);
  }
  EXPECT_EQ(CurrentBackEnd(), 0);
}

TEST_F(ServiceNotAnswering, TheDefaultModeUsesTheBuiltInStackWithoutAWarningBox) {
  ASSERT_EQ(SelectBackEnd(0), kBuiltInStack);
  {
    TQuorvelForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Quorvel using lightweight mDNS");
    Unheard nobody;
    { tBJBrowse again(0, "", "_services._dns-sd._udp.local", &nobody, 0xC0FF); }  // its start has been tried
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(TakeOperationFailure().has_value());
    EXPECT_TRUE(shown.empty());
  }
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
