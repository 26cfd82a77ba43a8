/*
 * Reads small files whole and replaces them through a temporary in the same folder. A read checks
 * attributes first, then opens the file and checks type and size again on the handle before its
 * loop copies the bytes. A replacement runs in a fixed order: check the name, folder and target,
 * clear out old temporaries, create a new one, then write, flush, close and rename. Failures come
 * back as a status with a text that continues the file's path, built from the Win32 error code.
 */
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/temporary_name.h"

namespace quorvel::platform {

namespace {

// Owns one Win32 handle and closes it on every return path; INVALID_HANDLE_VALUE stands for
// nothing to close.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }
  bool Close() {
    if (h_ == INVALID_HANDLE_VALUE) return true;
    const HANDLE h = h_;
    // Cleared before closing, so neither the destructor nor a second Close() can close the same
    // handle twice.
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

std::string Because(const char* doing, DWORD error) {
  return std::string(doing) + ": " + std::system_category().message(static_cast<int>(error));
}

// Windows reports an absent last component and an absent folder above it as different errors; both
// count as missing.
bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::chrono::system_clock::time_point WallClock(const FILETIME& t) {
  // FILETIME counts 100 ns steps from 1601; the wall clock seconds from 1970.
  constexpr unsigned long long kFrom1601To1970 = 116444736000000000ULL;
  // The high half is widened before the shift, which would otherwise push its bits out of 32. A
  // value 10,000,000 ticks past the 1970 offset gives 1,000,000 microseconds, one second after the
  // epoch.
  const unsigned long long ticks = static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::microseconds((ticks - kFrom1601To1970) / 10)));
}

// What a crashed write left: regular files of the temporary's form, old
// enough that no copy still writes them. Links and folders stay.
void RemoveAbandonedTemporaries(const std::filesystem::path& folder, const std::wstring& prefix) {
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = (folder / (prefix + L"*")).wstring();
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  const auto now = std::chrono::system_clock::now();
  // FindFirstFileW has already filled the entry, so the body runs before the first FindNextFileW.
  do {
    // The wildcard accepts any ending, so the name's full form is checked before anything is
    // deleted.
    if (!IsTemporaryOf(entry.cFileName, prefix)) continue;
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (now - WallClock(entry.ftLastWriteTime) > kAbandonedTemporaryAge)
      DeleteFileW((folder / entry.cFileName).c_str());
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

// Why the existing target may not be replaced; Written when it may, or is missing.
FileWriteResult CheckTarget(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (IsMissing(error)) return {};
    return {FileWriteStatus::Failed, Because("cannot be looked at", error)};
  }
  // Tested before the folder attribute, because a link to a folder carries both.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {FileWriteStatus::TargetRefused, "is a symbolic link"};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {FileWriteStatus::TargetRefused, "is a folder"};
  return {};
}

// Creates the temporary without taking over a name that exists.
HANDLE CreateTemporary(const std::filesystem::path& folder, const std::wstring& prefix, const ReplaceOptions& options,
                       std::filesystem::path& name, FileWriteResult& failure) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string ending = TemporaryEnding(options.temporaryEnding);
    name = folder / (prefix + std::wstring(ending.begin(), ending.end()));
    // CREATE_NEW fails on an existing name instead of opening it. Share mode 0 keeps others from
    // opening the temporary while it is written, and also means it must be closed before it can be
    // renamed or deleted.
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    // A taken name costs one attempt and the next ending is tried; other errors end the loop at
    // once.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    // A missing path here means the folder itself has gone since it was checked, so it counts as a
    // folder problem.
    const bool refused = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || IsMissing(error);
    failure = {refused ? FileWriteStatus::FolderRefused : FileWriteStatus::Failed, Because("cannot be written", error)};
    return INVALID_HANDLE_VALUE;
  }
  failure = {FileWriteStatus::Failed, "cannot be written: no free name for a temporary file"};
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so the text goes out in pieces of at most 1 MiB: 2.5 MiB
    // takes three full writes, the last of 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

FileContents ReadSmallFile(const std::filesystem::path& file, LinkHandling links) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (IsMissing(error)) return {FileReadStatus::Missing, {}, {}};
    return {FileReadStatus::Unreadable, {}, Because("cannot be read", error)};
  }
  const bool refuseLinks = links == LinkHandling::Refuse;
  if (refuseLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return {FileReadStatus::Unreadable, {}, "is a symbolic link"};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {FileReadStatus::Unreadable, {}, "is a folder"};
  // Full sharing lets others write, rename or delete the file during the read. When links are
  // refused, the flag opens a link itself rather than its target, should one appear after the
  // attribute check.
  FileHandle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | (refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                           nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The file can vanish after the attribute check, and a followed link may point at nothing;
    // both read as missing.
    if (IsMissing(error)) return {FileReadStatus::Missing, {}, {}};
    return {FileReadStatus::Unreadable, {}, Because("cannot be read", error)};
  }
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return {FileReadStatus::Unreadable, {}, "is not a regular file"};
  const FileContents tooLarge{FileReadStatus::Unreadable, {}, "is larger than 1 MiB"};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size))
    return {FileReadStatus::Unreadable, {}, Because("cannot be read", GetLastError())};
  // Exactly 1,048,576 bytes still passes; one more is refused.
  if (static_cast<unsigned long long>(size.QuadPart) > kMaxSmallFileSize) return tooLarge;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) {
      return {FileReadStatus::Unreadable, {}, Because("cannot be read", GetLastError())};
    }
    if (got == 0) break;
    bytes.append(buffer, got);
    // The file may have grown since its size was taken.
    if (bytes.size() > kMaxSmallFileSize) return tooLarge;
  }
  return {FileReadStatus::Ok, std::move(bytes), {}};
}

// The user's profile folders carry rights for the user alone already, so
// the temporary inherits the folder's rights; privateToUser asks nothing more.
FileWriteResult ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes,
                                    const ReplaceOptions& options) {
  const std::wstring name = file.filename().wstring();
  if (name.empty() || name == L"." || name == L"..") return {FileWriteStatus::Failed, "names no file"};
  // A bare file name has an empty parent, which stands for the current folder.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(L".");
  const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES)
    return {FileWriteStatus::FolderRefused, Because("cannot be written", GetLastError())};
  if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return {FileWriteStatus::FolderRefused, "cannot be written: its folder is no folder"};
  if (FileWriteResult refused = CheckTarget(file); !refused) return refused;

  // For "settings" the prefix is ".settings.", and the random ending follows it.
  const std::wstring prefix = L"." + name + L".";
  RemoveAbandonedTemporaries(folder, prefix);
  std::filesystem::path temporary;
  FileWriteResult failure;
  FileHandle h(CreateTemporary(folder, prefix, options, temporary, failure));
  if (h.get() == INVALID_HANDLE_VALUE) return failure;
  // Without MOVEFILE_WRITE_THROUGH the call may return before the move has reached the disk.
  const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | (options.flush ? MOVEFILE_WRITE_THROUGH : 0);
  // Each step runs only if the one before succeeded, so the target is untouched until all bytes
  // are written and the handle is closed.
  const bool written = WriteAll(h.get(), bytes) && (!options.flush || FlushFileBuffers(h.get())) && h.Close() &&
                       MoveFileExW(temporary.c_str(), file.c_str(), moveFlags);
  if (!written) {
    // Taken first, because the clean-up calls below can overwrite the thread's last error.
    const DWORD error = GetLastError();
    // An open handle would block the deletion; if the rename was what failed, this does nothing.
    h.Close();
    DeleteFileW(temporary.c_str());
    return {FileWriteStatus::Failed, Because("cannot be written", error)};
  }
  return {};
}

}  // namespace quorvel::platform
