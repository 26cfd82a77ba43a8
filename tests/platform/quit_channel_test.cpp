// The per-user local socket through which a second start reaches the running
// window. Runs inside a private namespace; every path lives in a folder of the
// test's own.
#include "platform/quit_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/held_sender.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with its contents at the end. mkdtemp creates it with mode
// 0700, which is why the QuitChannel fixture can use it as a runtime folder that PrivateFolder's
// rules accept.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a modifiable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "quorvel-quit-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The overload with an error code does not throw for file system errors, which would end the
    // program if it happened in a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// --- The folder: created private, refused when anyone else could use it ---

struct FolderCase {
  // Becomes the test's suffix, so it has to be unique and made of letters, digits or underscores.
  // The test body also compares it with "OtherOwner" to decide on the skip; rename both together.
  const char* name;
  void (*prepare)(const std::string& path);  // null: the folder does not exist yet
  bool accepted;
};

// mkdir's mode is reduced by the umask, so chmod sets the exact bits afterwards. A failed ASSERT
// leaves only this function, so the calling test must look at HasFatalFailure itself.
void MakeFolder(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Each refused case departs from the accepted private folder in one respect: a permission bit for
// others, the owner, or the kind of file. One extra bit is enough, as 0740 and 0701 show.
const FolderCase kFolderCases[] = {
    {"MissingIsCreated", nullptr, true},
    {"OwnPrivateFolder", [](const std::string& p) { MakeFolder(p, 0700); }, true},
    {"GroupMayRead", [](const std::string& p) { MakeFolder(p, 0740); }, false},
    {"OthersMayEnter", [](const std::string& p) { MakeFolder(p, 0701); }, false},
    {"WorldWritable", [](const std::string& p) { MakeFolder(p, 0777); }, false},
    {"OtherOwner",
     [](const std::string& p) {
       MakeFolder(p, 0700);
       // Fails without the right to give files away; the test then skips.
       (void)chown(p.c_str(), geteuid() == 65534 ? 65533 : 65534, static_cast<gid_t>(-1));
     },
     false},
    {"SymbolicLinkToPrivateFolder",
     [](const std::string& p) {
       // The target would be accepted on its own, so the refusal must come from the link and not
       // from what it points to.
       MakeFolder(p + "-target", 0700);
       ASSERT_EQ(symlink((p + "-target").c_str(), p.c_str()), 0);
     },
     false},
    {"RegularFile", [](const std::string& p) { std::ofstream(p) << "x"; }, false},
};

class PrivateFolderTable : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PrivateFolderTable, AcceptsOnlyAFolderNobodyElseCanUse) {
  const FolderCase& c = GetParam();
  TempFolder root;
  const std::string path = root.path() + "/quorvel-folder";
  if (c.prepare != nullptr) c.prepare(path);
  // A preparation that failed half-way would leave a folder unlike the case describes, and the
  // result would mean nothing.
  if (HasFatalFailure()) return;
  struct stat prepared {};
  // If the folder still belongs to this user, chown was refused. The folder would then be a plain
  // private one and would be accepted, contrary to the table.
  if (std::string(c.name) == "OtherOwner" && lstat(path.c_str(), &prepared) == 0 && prepared.st_uid == geteuid()) {
    GTEST_SKIP() << "cannot give a folder away here";
  }
  const mode_t previous = umask(0);  // a lax umask must not widen a created folder
  const auto result = PrivateFolder(path);
  // The umask belongs to the whole process, so it is put back before any check can leave the test.
  umask(previous);
  EXPECT_EQ(result.has_value(), c.accepted);
  if (c.accepted) {
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    // The mask keeps the nine permission bits and drops the file type. With the umask at 0,
    // exactly 0700 shows that the mode was asked for and not left to the umask.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, PrivateFolderTable, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Takes the next waiting sender and what it has sent so far, without waiting.
std::optional<std::string> Receive(QuitChannelListener& listener) {
  // No value means nobody was waiting; an empty string means somebody connected and had sent
  // nothing. The tests rely on that difference. The connection is closed on return.
  auto connection = listener.Accept();
  if (!connection) return std::nullopt;
  connection->ReadAvailable();
  return connection->Name();
}

class QuitChannel : public ::testing::Test {
 protected:
  // The channel finds its folder through this variable. Each test has a fresh folder, so no socket
  // file is carried over from one test to the next.
  void SetUp() override { setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  std::string SocketPath() const { return folder_.path() + "/TQuorvelForm"; }
  TempFolder folder_;
};

TEST_F(QuitChannel, SocketIsNamedAfterTheWindowClassInTheRuntimeFolder) {
  EXPECT_EQ(QuitChannelPath("TQuorvelForm"), SocketPath());
  // A slash would make the name reach into another folder, so it is refused instead of being
  // joined to the path.
  EXPECT_FALSE(QuitChannelPath("a/b"));
  EXPECT_FALSE(QuitChannelPath(std::string(200, 'x'))) << "longer than a local socket address holds";
}

TEST_F(QuitChannel, RefusedRuntimeFolderMeansNoChannelAndSaysWhy) {
  // 0755 lets others read and enter. The path lookup, the listener and the sender must each refuse
  // it, with the same text.
  ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
  std::string problem;
  EXPECT_FALSE(QuitChannelPath("TQuorvelForm", &problem));
  EXPECT_EQ(problem, "the folder " + folder_.path() + " is open to other users");
  QuitChannelProblem refused;
  EXPECT_EQ(QuitChannelListener::Listen("TQuorvelForm", &refused), nullptr);
  EXPECT_TRUE(refused.folderRefused);
  EXPECT_EQ(refused.text, problem);
  const QuitDelivery delivery = PostToRunningCopy("TQuorvelForm", "QuorvelQuit");
  EXPECT_FALSE(delivery);
  EXPECT_EQ(delivery.problem, problem);
}

TEST_F(QuitChannel, DeliversTheMessageName) {
  auto listener = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(listener, nullptr);
  EXPECT_FALSE(Receive(*listener)) << "nothing waits yet";
  ASSERT_TRUE(PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  EXPECT_EQ(Receive(*listener), "QuorvelQuit");
}

TEST_F(QuitChannel, OverlongNameIsCutNotOverrun) {
  auto listener = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(PostToRunningCopy("TQuorvelForm", std::string(5000, 'q')));
  // The sender still reports success for 5000 characters; the receiving side holds the first
  // kQuitChannelMaxName of them.
  EXPECT_EQ(Receive(*listener), std::string(kQuitChannelMaxName, 'q'));
}

TEST_F(QuitChannel, ASilentSenderIsReadWithoutWaiting) {
  auto listener = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(listener, nullptr);
  // Stays connected without sending until the end of the test, so the listener handles two
  // connections at the same time.
  const testing::HeldSender silent(SocketPath());
  ASSERT_TRUE(silent.connected());
  auto connection = listener->Accept();
  ASSERT_NE(connection, nullptr);
  EXPECT_FALSE(connection->ReadAvailable()) << "a sender still connected has not finished";
  EXPECT_EQ(connection->Name(), "");
  // A genuine sender behind it is taken at once, the silent one still held.
  ASSERT_TRUE(PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  auto genuine = listener->Accept();
  ASSERT_NE(genuine, nullptr);
  EXPECT_TRUE(genuine->ReadAvailable());
  EXPECT_EQ(genuine->Name(), "QuorvelQuit");
}

TEST_F(QuitChannel, NoRunningCopyMeansNothingReachedAndSaysSo) {
  const QuitDelivery delivery = PostToRunningCopy("TQuorvelForm", "QuorvelQuit");
  EXPECT_FALSE(delivery);
  // Separates "nobody is running" from failures such as a refused folder, where the delivery is
  // false as well.
  EXPECT_TRUE(delivery.nobody) << "nothing to close: the program exits 0";
  EXPECT_EQ(delivery.problem, "no running copy listens at " + SocketPath());
}

TEST_F(QuitChannel, ACopyThatTakesNoSendersMakesTheSenderGiveUp) {
  auto listener = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(listener, nullptr);
  // The kernel queues a few more than the backlog asks for.
  const auto queue = testing::FillTheQueue(SocketPath());
  // The last attempt in the queue has to be the one that failed; otherwise there was still room,
  // and the sender below would simply be accepted.
  ASSERT_FALSE(queue.back()->connected()) << "the queue never filled";
  const QuitDelivery delivery = PostToRunningCopy("TQuorvelForm", "QuorvelQuit");
  EXPECT_FALSE(delivery);
  EXPECT_EQ(delivery.problem, "the running copy at " + SocketPath() + " takes no more senders");
}

TEST_F(QuitChannel, ASenderWaitsWhileTheQueueEmpties) {
  auto listener = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(listener, nullptr);
  // The kernel queues a few more than the backlog asks for.
  const auto queue = testing::FillTheQueue(SocketPath());
  ASSERT_FALSE(queue.back()->connected()) << "the queue never filled";
  // The running copy works through its queue while the sender waits.
  std::thread copy([&listener] {
    // Keeps the earlier connections open, so that the real message is found by working through the
    // queue and not because those senders were dropped.
    std::vector<std::unique_ptr<QuitChannelConnection>> taken;
    // 200 rounds with a pause of 10 ms give the sender about two seconds to arrive; after that the
    // thread reports a failure instead of hanging.
    for (int i = 0; i < 200; ++i) {
      while (auto connection = listener->Accept()) {
        connection->ReadAvailable();
        if (connection->Name() == "QuorvelQuit") return;
        taken.push_back(std::move(connection));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the waiting sender never arrived";
  });
  // EXPECT and not ASSERT: leaving the test here would destroy a thread that is still joinable,
  // which terminates the program. The join also has to come before the listener, captured by
  // reference, goes away.
  EXPECT_TRUE(PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  copy.join();
}

TEST_F(QuitChannel, SecondListenerStandsBackWhileTheFirstListens) {
  auto first = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(first, nullptr);
  QuitChannelProblem problem;
  EXPECT_EQ(QuitChannelListener::Listen("TQuorvelForm", &problem), nullptr);
  // The caller can tell a second window from an unusable folder by this flag, without reading the
  // text.
  EXPECT_FALSE(problem.folderRefused) << "two windows are no fault of the folder";
  EXPECT_EQ(problem.text, "another copy listens at " + SocketPath());
  // The second one's probe must not have taken the socket file away.
  ASSERT_TRUE(PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  EXPECT_EQ(Receive(*first), "");  // the probe's empty connection comes first
  EXPECT_EQ(Receive(*first), "QuorvelQuit");
}

TEST_F(QuitChannel, AbandonedSocketFileIsReplaced) {
  // What a copy killed with SIGKILL leaves: a bound socket file, nobody listening.
  {
    // The socket is bound but never listens. Closing it does not remove the file, so the path
    // stays occupied while connections to it are refused.
    const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, SocketPath().c_str());
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(dead);
  }
  ASSERT_TRUE(fs::is_socket(SocketPath()));
  auto listener = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  EXPECT_EQ(Receive(*listener), "QuorvelQuit");
}

TEST_F(QuitChannel, OtherFileInTheSocketsPlaceIsNeverRemoved) {
  std::ofstream(SocketPath()) << "not a socket";
  // Listen may replace an abandoned socket, as the test above shows, but a regular file at the
  // same path makes it give up.
  EXPECT_EQ(QuitChannelListener::Listen("TQuorvelForm"), nullptr);
  EXPECT_TRUE(fs::is_regular_file(SocketPath()));
}

TEST_F(QuitChannel, ListenerRemovesOnlyItsOwnSocketFile) {
  auto listener = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(listener, nullptr);
  listener.reset();
  EXPECT_FALSE(fs::exists(SocketPath()));

  // A listener whose file was replaced by a later copy leaves the new file alone.
  auto older = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(older, nullptr);
  // Takes the name away while the older listener still holds its socket, so the newer one can
  // create a different file at the same path.
  ASSERT_EQ(unlink(SocketPath().c_str()), 0);
  auto newer = QuitChannelListener::Listen("TQuorvelForm");
  ASSERT_NE(newer, nullptr);
  // The path is the same for both listeners, so comparing paths is not enough: the older one must
  // notice that the file there is no longer its own.
  older.reset();
  EXPECT_TRUE(fs::is_socket(SocketPath()));
  ASSERT_TRUE(PostToRunningCopy("TQuorvelForm", "QuorvelQuit"));
  EXPECT_EQ(Receive(*newer), "QuorvelQuit");
}

}  // namespace
}  // namespace quorvel::platform
