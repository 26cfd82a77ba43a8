// The window's end of the quit channel: senders that connect and say nothing
// never hold up a genuine one, at most a few are read at once, and each is
// given up at its deadline. Offscreen Qt, local sockets inside a namespace.
#include "ui/quit_channel_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/held_sender.h"
#include "ui/hang_guard.h"

namespace quorvel {
namespace {

using testing::HeldSender;
using testing::kHangGuardMs;

// Each test gets its own listener in a fresh folder, so the senders it starts reach this reader
// and no other running copy.
class QuitChannelReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so it needs this writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-reader-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    // This has to come before Listen, because Path() expects the listener's socket inside this
    // folder.
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    auto listener = platform::QuitChannelListener::Listen("TQuorvelForm");
    ASSERT_NE(listener, nullptr);
    // The callback uses reader_, which is assigned only after the constructor returns, so no name
    // may be delivered during construction.
    reader_ = std::make_unique<QuitChannelReader>(std::move(listener), [this](const std::string& name) {
      names_.push_back(name);
      sendersWhenNamed_.push_back(reader_->SendersBeingRead());
    });
  }
  void TearDown() override {
    // The reader goes first, while the folder with its socket still exists.
    reader_.reset();
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }
  std::string Path() const { return folder_ + "/TQuorvelForm"; }
  static bool RunUntil(const std::function<bool()>& done) { return testing::ProcessEventsUntil(done); }

  std::string folder_;
  std::unique_ptr<QuitChannelReader> reader_;
  std::vector<std::string> names_;
  std::vector<std::size_t> sendersWhenNamed_;
};

TEST_F(QuitChannelReaderTest, AGenuineNameIsTakenWhileASilentSenderIsStillHeld) {
  HeldSender silent(Path());
  // The silent sender must already be counted before the genuine one is posted, or the test would
  // not show the two overlapping.
  ASSERT_TRUE(RunUntil([this] { return reader_->SendersBeingRead() == 1; }));
  ASSERT_TRUE(platform::PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  ASSERT_TRUE(RunUntil([this] { return !names_.empty(); }));
  EXPECT_EQ(names_, std::vector<std::string>{"QuorvelQuit"});
  // A count of 1 is the silent sender alone: the genuine one has left the count before its name is
  // handed on.
  EXPECT_EQ(sendersWhenNamed_[0], 1u) << "the genuine sender waited for the silent one";
}

TEST_F(QuitChannelReaderTest, OnlyAFewSilentSendersAreReadAtOnceAndNoneKeepsAGenuineOneOut) {
  std::vector<std::unique_ptr<HeldSender>> silent;
  for (std::size_t i = 0; i < kMaxQuitSenders + 3; ++i) silent.push_back(std::make_unique<HeldSender>(Path()));
  ASSERT_TRUE(RunUntil([this] { return reader_->SendersBeingRead() == kMaxQuitSenders; }));
  // Events keep running here, so a reader that took on more than the limit would show it. The
  // first batch must not reach its deadline in these 50 ms, or at most three senders would remain.
  QTest::qWait(50);
  EXPECT_EQ(reader_->SendersBeingRead(), kMaxQuitSenders);
  ASSERT_TRUE(platform::PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  ASSERT_TRUE(RunUntil([this] { return !names_.empty(); })) << "the genuine sender never got its turn";
  EXPECT_EQ(names_, std::vector<std::string>{"QuorvelQuit"});
  // The vector still holds every silent connection open, so the count can fall to 0 only by the
  // reader giving them up.
  ASSERT_TRUE(RunUntil([this] { return reader_->SendersBeingRead() == 0; })) << "a silent sender was never given up";
}

TEST_F(QuitChannelReaderTest, ANameSentButNotClosedIsTakenAtTheDeadline) {
  // This sender stays open until the test ends, so the name cannot be completed by the connection
  // closing.
  HeldSender slow(Path());
  ASSERT_TRUE(slow.Send("QuorvelQuit"));
  ASSERT_TRUE(RunUntil([this] { return !names_.empty(); }));
  EXPECT_EQ(names_, std::vector<std::string>{"QuorvelQuit"});
  EXPECT_EQ(reader_->SendersBeingRead(), 0u);
}

TEST_F(QuitChannelReaderTest, ASenderThatClosesWithoutAWordIsForgottenAtOnce) {
  { HeldSender quiet(Path()); }
  // The closed sender leaves nothing to wait for, so a genuine name serves as the event that ends
  // the wait.
  ASSERT_TRUE(platform::PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  ASSERT_TRUE(RunUntil([this] { return !names_.empty(); }));
  EXPECT_EQ(names_, std::vector<std::string>{"QuorvelQuit"}) << "an empty name was handed on";
  EXPECT_EQ(reader_->SendersBeingRead(), 0u);
}

}  // namespace
}  // namespace quorvel
