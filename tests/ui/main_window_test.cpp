// The placeholder main window: its class name, the quit channel it listens on,
// and the back-end it releases. Offscreen Qt, inside a namespace of its own.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <string>

#include "platform/quit_channel.h"
#include "startup/dns_sd.h"
#include "ui/quit_message.h"

namespace quorvel {
namespace {

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-window-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    RegisterQuitMessage("Quorvel");
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

TEST_F(MainWindow, ClassNameIsTQuorvelForm) {
  TQuorvelForm form;
  EXPECT_STREQ(form.metaObject()->className(), "quorvel::TQuorvelForm");
  EXPECT_STREQ(kMainWindowClassName, "TQuorvelForm");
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
  QTimer::singleShot(20000, [&timedOut] {
    timedOut = true;
    QApplication::quit();
  });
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
    TQuorvelForm form;
    ASSERT_TRUE(UseBuiltInBackEnd());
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
