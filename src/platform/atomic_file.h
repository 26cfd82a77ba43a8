// Whole-file reads and replacements for the small files the program writes
// (its settings, the service listing). A replacement never follows a symbolic
// link and never leaves half a file: the bytes go to a new file in the same
// folder, which is then renamed over the target.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::platform {

enum class FileReadStatus { Ok, Missing, Unreadable };

struct FileContents {
  FileReadStatus status = FileReadStatus::Missing;
  std::string bytes;
  std::string problem;  // Unreadable: why, after the file's path ("is a folder")
};

// Files above this size are not read: nothing the program writes comes near it.
inline constexpr std::size_t kMaxSmallFileSize = 1 << 20;

enum class LinkHandling { Follow, Refuse };

// The whole file. Unreadable covers a file that cannot be opened or read, one
// that is no regular file, one larger than kMaxSmallFileSize, and with
// LinkHandling::Refuse a symbolic link.
FileContents ReadSmallFile(const std::filesystem::path& file, LinkHandling links = LinkHandling::Follow);

enum class FileWriteStatus {
  Written,
  FolderRefused,  // the folder is missing, another user's, or takes no new file
  TargetRefused,  // the target is a symbolic link, another user's file or no regular file: left alone
  Failed,         // writing or renaming failed; the old file is as it was
};

struct FileWriteResult {
  FileWriteStatus status = FileWriteStatus::Written;
  std::string problem;  // why not, after the file's path ("is a symbolic link")
  explicit operator bool() const { return status == FileWriteStatus::Written; }
};

struct ReplaceOptions {
  bool privateToUser = true;  // rights 0600, else 0644
  bool flush = true;          // the bytes and the rename reach the disk before the call returns
  // The six-character endings of the temporary's name, tried in turn; random
  // when empty. Tests plant links at a name they know.
  std::function<std::string()> temporaryEnding;
};

// Temporaries ".<name>.XXXXXX" older than this are what a crashed write left;
// each replacement removes those of its target. Younger ones may belong to a
// copy of the program writing at this moment.
inline constexpr std::chrono::seconds kAbandonedTemporaryAge{60};

// Writes the bytes to a new file beside the target and renames it over the
// target, so readers see either the old or the new file. The folder must be
// the user's own; a target that exists must be the user's own regular file.
FileWriteResult ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes,
                                    const ReplaceOptions& options = {});

}  // namespace quorvel::platform
