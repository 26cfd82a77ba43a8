// Whole-file reads and replacements for small files the program owns (its
// settings), such that a crash or a failed write never leaves half a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::platform {

enum class FileReadStatus { Ok, Missing, Unreadable };

struct FileContents {
  FileReadStatus status = FileReadStatus::Missing;
  std::string bytes;
};

// Files above this size are not read: nothing the program writes comes near it.
inline constexpr std::size_t kMaxSmallFileSize = 1 << 20;

// The whole file. Unreadable covers a file that cannot be opened or read, one
// that is no regular file, and one larger than kMaxSmallFileSize.
FileContents ReadSmallFile(const std::filesystem::path& file);

// Writes the bytes to a new file beside the target, flushes it to the disk and
// renames it over the target, so readers see either the old or the new file.
// A symbolic link is followed: the file it names is replaced and the link
// stays. Returns false, leaving the old file as it was, when any step fails.
bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes);

}  // namespace quorvel::platform
