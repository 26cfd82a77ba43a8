// Replacing a file the program writes: never through a symbolic link, never
// over another user's file or in another user's folder, never half a file,
// and what a crashed write left is cleared by the next one.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/planted_files.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// Each test plants entries in a fresh temporary tree, calls ReplaceFileContents or ReadSmallFile
// on one fixed path, and checks the status, the problem text and what the folder then holds. These
// bytes fill a victim file beside that folder; links point at it, and its content shows whether a
// write went through one. Two tables of planted entries run through parameterized fixtures built
// on the same base. Cases that need another owner are skipped where ownership cannot be given
// away.
constexpr const char* kVictimBytes = "a file of someone else's, not to be touched\n";

// The victim lies outside Folder(), so Entries() lists only what a test planted and what the code
// under test wrote or left behind.
class ReplaceFile : public ::testing::Test {
 protected:
  ReplaceFile() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and it
    // creates the folder under that unique name.
    std::string pattern = (fs::temp_directory_path() / "quorvel-atomic-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directory(Folder());
    WriteBytes(Victim(), kVictimBytes);
  }
  ~ReplaceFile() override {
    // The overload with an error code does not throw for file system errors; an exception leaving
    // a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path Folder() const { return root_ / "folder"; }
  fs::path Target() const { return Folder() / "Quorvel.reg"; }
  fs::path Victim() const { return root_ / "victim"; }
  // Names starting with a dot are included, which is how leftover temporaries show up. Directory
  // order is unspecified, hence the sort.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

TEST_F(ReplaceFile, WritesANewFileAndReplacesAnOldOneWhole) {
  ASSERT_TRUE(ReplaceFileContents(Target(), "first"));
  EXPECT_EQ(ReadBytes(Target()), "first");
  ASSERT_TRUE(ReplaceFileContents(Target(), "second, longer"));
  EXPECT_EQ(ReadBytes(Target()), "second, longer");
  EXPECT_EQ(Entries(), std::vector<std::string>{"Quorvel.reg"}) << "a temporary was left";
}

TEST_F(ReplaceFile, RightsArePrivateOrReadableByAllAsAsked) {
  // A fixed umask keeps the expected rights independent of the environment. It belongs to the
  // whole process, so the old one is put back.
  const mode_t previous = umask(022);
  ASSERT_TRUE(ReplaceFileContents(Target(), "x"));
  const ReplaceOptions listing{.privateToUser = false, .flush = false, .temporaryEnding = {}};
  ASSERT_TRUE(ReplaceFileContents(Folder() / "fullservices.txt", "x", listing));
  umask(previous);
  // The default options must give 0600 and the listing's options 0644.
  EXPECT_EQ(fs::status(Target()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(Folder() / "fullservices.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// --- What stands at the target's place is left alone ---

struct PlantedTarget {
  // Also becomes the test's name, so it may hold only letters and digits.
  const char* title;
  // A plain function pointer: the table's lambdas cannot capture and get both paths as arguments.
  void (*plant)(const fs::path& target, const fs::path& victim);
  FileWriteStatus status;
  const char* problem;
};

// LinkToNowhere points at victim-none, which does not exist. A check that followed the link would
// take the target for absent, so the link itself has to be examined.
const PlantedTarget kPlantedTargets[] = {
    {"LinkToAnotherFile", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); },
     FileWriteStatus::TargetRefused, "is a symbolic link"},
    {"LinkToNowhere", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v.string() + "-none", t); },
     FileWriteStatus::TargetRefused, "is a symbolic link"},
    {"Folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }, FileWriteStatus::TargetRefused,
     "is a folder"},
    {"Pipe", [](const fs::path& t, const fs::path&) { mkfifo(t.c_str(), 0600); }, FileWriteStatus::TargetRefused,
     "is not a regular file"},
    {"AnotherUsersFile",
     [](const fs::path& t, const fs::path&) {
       WriteBytes(t, kVictimBytes);
       // The result is not used here; the test compares the owner afterwards and skips if it did
       // not change.
       testing::GiveAway(t);
     },
     FileWriteStatus::TargetRefused, "belongs to another user"},
};

class PlantedAtTarget : public ReplaceFile, public ::testing::WithParamInterface<PlantedTarget> {};

TEST_P(PlantedAtTarget, IsLeftAloneAndTheReasonSaid) {
  const PlantedTarget& c = GetParam();
  c.plant(Target(), Victim());
  struct stat planted {};
  // lstat describes the link and not what it points to, so it also succeeds for the dangling one.
  ASSERT_EQ(lstat(Target().c_str(), &planted), 0);
  if (std::string(c.title) == "AnotherUsersFile" && planted.st_uid == geteuid()) {
    GTEST_SKIP() << "cannot give a file away here";
  }
  const FileWriteResult result = ReplaceFileContents(Target(), "replacement");
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.problem, c.problem);
  EXPECT_EQ(ReadBytes(Victim()), kVictimBytes);
  struct stat after {};
  ASSERT_EQ(lstat(Target().c_str(), &after), 0);
  // An unchanged inode number shows that no new file was renamed over the entry, which comparing
  // contents could not show for a link or a pipe.
  EXPECT_EQ(after.st_ino, planted.st_ino) << "the planted entry was replaced";
  EXPECT_EQ(Entries(), std::vector<std::string>{"Quorvel.reg"}) << "a temporary was left";
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedAtTarget, ::testing::ValuesIn(kPlantedTargets),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(ReplaceFile, AFolderOfAnotherUserIsRefused) {
  if (!testing::GiveAway(Folder())) GTEST_SKIP() << "cannot give a folder away here";
  const FileWriteResult result = ReplaceFileContents(Target(), "x");
  EXPECT_EQ(result.status, FileWriteStatus::FolderRefused);
  EXPECT_EQ(result.problem, "is in a folder that belongs to another user");
  // The refusal must leave nothing behind, not even a temporary.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(ReplaceFile, AMissingFolderIsRefused) {
  const FileWriteResult result = ReplaceFileContents(Folder() / "no-such" / "Quorvel.reg", "x");
  EXPECT_EQ(result.status, FileWriteStatus::FolderRefused);
  // The second half is the system's own text for the error, so it depends on the C library's
  // English wording.
  EXPECT_EQ(result.problem, "cannot be written: No such file or directory");
}

TEST_F(ReplaceFile, AFolderWithoutWriteRightsIsRefused) {
  // Read and execute rights still let the folder be listed and entered, but no entry can be
  // created in it.
  fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec);
  FileWriteResult result;
  {
    // Root passes over permission bits, so the write runs with that privilege set aside. The block
    // ends the guard before the rights are restored.
    const testing::WithoutRightsOverride asAnyUser;
    result = ReplaceFileContents(Target(), "x");
  }
  fs::permissions(Folder(), fs::perms::owner_all);
  EXPECT_EQ(result.status, FileWriteStatus::FolderRefused);
  EXPECT_EQ(result.problem, "cannot be written: Permission denied");
}

// --- The temporary's own name ---

TEST_F(ReplaceFile, ALinkPlantedAtTheTemporarysNameIsPassedOver) {
  // A temporary is named with a dot, the target's name, another dot and a six-character ending.
  const fs::path planted = Folder() / ".Quorvel.reg.AAAAAA";
  fs::create_symlink(Victim(), planted);
  int calls = 0;
  // The first ending leads to the name the link occupies, so a second must be asked for. The count
  // below proves that the taken name was really tried and that the next one sufficed.
  const ReplaceOptions options{.privateToUser = true, .flush = true, .temporaryEnding = [&calls] {
                                 return ++calls == 1 ? std::string("AAAAAA") : std::string("BBBBBB");
                               }};
  ASSERT_TRUE(ReplaceFileContents(Target(), "written", options));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ReadBytes(Target()), "written");
  EXPECT_EQ(ReadBytes(Victim()), kVictimBytes);
  EXPECT_TRUE(fs::is_symlink(planted)) << "a link is nobody's temporary to clear";
}

// --- What a crash left ---

TEST_F(ReplaceFile, OldTemporariesOfTheTargetAreRemovedAndNothingElse) {
  // Twice the age limit, so the files clearly count as abandoned.
  const auto old = std::chrono::seconds(2 * kAbandonedTemporaryAge);
  const std::vector<std::string> crashed = {".Quorvel.reg.x7Qz01", ".Quorvel.reg.ZZZZZZ"};
  for (const auto& name : crashed) {
    WriteBytes(Folder() / name, "half a fi");
    testing::MakeOld(Folder() / name, old);
  }
  // Another copy's write in progress, an old link, other files of that look.
  WriteBytes(Folder() / ".Quorvel.reg.Young1", "being written");
  fs::create_symlink(Victim(), Folder() / ".Quorvel.reg.Link01");
  // The link is made as old as the crashed files, so it must survive because of what it is and not
  // because of its age.
  testing::MakeOld(Folder() / ".Quorvel.reg.Link01", old);
  // All are old, but none fits the pattern: toolong1 has eight characters instead of six,
  // .Other.reg names another target, Quorvel.reg.bad has no leading dot and a short ending, and
  // ab-def contains a hyphen.
  for (const char* name : {".Quorvel.reg.toolong1", ".Other.reg.abcdef", "Quorvel.reg.bad", ".Quorvel.reg.ab-def"}) {
    WriteBytes(Folder() / name, "keep");
    testing::MakeOld(Folder() / name, old);
  }
  ASSERT_TRUE(ReplaceFileContents(Target(), "whole"));
  // Sorted by byte value: a dot comes before Q, and capitals before small letters. Only the two
  // crashed names are gone, and the target is new.
  EXPECT_EQ(Entries(), (std::vector<std::string>{".Other.reg.abcdef", ".Quorvel.reg.Link01", ".Quorvel.reg.Young1",
                                                 ".Quorvel.reg.ab-def", ".Quorvel.reg.toolong1", "Quorvel.reg",
                                                 "Quorvel.reg.bad"}));
  EXPECT_EQ(ReadBytes(Victim()), kVictimBytes);
}

TEST_F(ReplaceFile, AnotherUsersOldTemporaryStays) {
  // The name has a six-letter ending and the file is made old, so its owner is the one thing that
  // keeps it.
  const fs::path theirs = Folder() / ".Quorvel.reg.Theirs";
  WriteBytes(theirs, "x");
  if (!testing::GiveAway(theirs)) GTEST_SKIP() << "cannot give a file away here";
  testing::MakeOld(theirs, std::chrono::seconds(2 * kAbandonedTemporaryAge));
  ASSERT_TRUE(ReplaceFileContents(Target(), "whole"));
  EXPECT_TRUE(fs::exists(theirs));
}

// --- Reading ---

struct ReadCase {
  const char* title;
  void (*plant)(const fs::path& file, const fs::path& victim);
  LinkHandling links;
  FileReadStatus status;
  // Empty for a file that is not there as well as for a successful read: absence has its own
  // status and is not reported as a problem.
  const char* problem;
};

// The two link rows plant the same link and differ only in the handling asked for. The size row is
// one byte over the limit, the smallest file that must be refused.
const ReadCase kReadCases[] = {
    {"Missing", [](const fs::path&, const fs::path&) {}, LinkHandling::Refuse, FileReadStatus::Missing, ""},
    {"LinkRefused", [](const fs::path& f, const fs::path& v) { fs::create_symlink(v, f); }, LinkHandling::Refuse,
     FileReadStatus::Unreadable, "is a symbolic link"},
    {"LinkFollowed", [](const fs::path& f, const fs::path& v) { fs::create_symlink(v, f); }, LinkHandling::Follow,
     FileReadStatus::Ok, ""},
    {"Folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }, LinkHandling::Refuse,
     FileReadStatus::Unreadable, "is a folder"},
    {"Pipe", [](const fs::path& f, const fs::path&) { mkfifo(f.c_str(), 0600); }, LinkHandling::Refuse,
     FileReadStatus::Unreadable, "is not a regular file"},
    {"OverOneMebibyte",
     [](const fs::path& f, const fs::path&) { WriteBytes(f, std::string(kMaxSmallFileSize + 1, 'x')); },
     LinkHandling::Refuse, FileReadStatus::Unreadable, "is larger than 1 MiB"},
    {"NoRightToRead",
     [](const fs::path& f, const fs::path&) {
       WriteBytes(f, "x");
       fs::permissions(f, fs::perms::none);
     },
     LinkHandling::Refuse, FileReadStatus::Unreadable, "cannot be read: Permission denied"},
};

class ReadFile : public ReplaceFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFile, SaysWhyItCannot) {
  const ReadCase& c = GetParam();
  c.plant(Target(), Victim());
  // Taken after planting, so only the read runs without root's privilege; with it, a file of mode
  // 000 would still open.
  const testing::WithoutRightsOverride asAnyUser;
  const FileContents read = ReadSmallFile(Target(), c.links);
  EXPECT_EQ(read.status, c.status);
  EXPECT_EQ(read.problem, c.problem);
  // Only the followed link gets here, so the bytes must be the victim's.
  if (c.status == FileReadStatus::Ok) {
    EXPECT_EQ(read.bytes, kVictimBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFile, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace quorvel::platform
