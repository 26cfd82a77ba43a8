// The built-in stack in a namespace where no interface can carry multicast:
// the window says why in one warning box, once per run, and goes on (an
// interface that comes later is used). Run with loopback's multicast off.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "mdnsbackend/stack_failure.h"
#include "platform/message_box.h"
#include "startup/dns_sd.h"
#include "ui/browser_page.h"
#include "ui/hang_guard.h"
#include "ui/main_window.h"
#include "console/quit_message.h"

namespace quorvel {
namespace {

using testing::kPeerHangGuardMs;

struct Shown {
  std::string caption;
  std::string text;
};

TEST(StackNotListening, OneWarningBoxSaysWhyOncePerRun) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-deaf-XXXXXX").string();
  const std::string folder = mkdtemp(pattern.data());
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  RegisterQuitMessage("Quorvel");
  std::vector<Shown> shown;
  platform::SetMessageBoxFunction(
      [&shown](const std::string& caption, const std::string& text, platform::MessageBoxIcon) {
        shown.push_back({caption, text});
        return platform::MessageBoxResult::Ok;
      });
  ASSERT_EQ(SelectBackEnd(4), 2);
  {
    TQuorvelForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return !shown.empty(); }, kPeerHangGuardMs)) << "no warning box";
    // Every worker's operation has started meanwhile; none brings a second box.
    QTest::qWait(300);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "mDNS not listening!");
    EXPECT_EQ(shown[0].text,
              "The built-in mDNS stack cannot listen on the network: no network interface is up and can carry "
              "multicast. Services appear once an interface that can carry multicast is up.");
    // The status line and the empty list say the same, in few words.
    EXPECT_EQ(form.StatusText(), "Not listening: no network interface can carry multicast");
    EXPECT_EQ(static_cast<ExplainedList*>(form.findChild<QListWidget*>("DirectoryListBox"))->EmptyText(),
              "Not listening: no network interface can carry multicast");
  }
  ReleaseBackEnd();
  platform::SetMessageBoxFunction({});
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
