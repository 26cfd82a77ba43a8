#include "platform/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/temporary_name.h"

namespace quorvel::platform {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // close() reports late write errors on some file systems, so its result counts.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::string Because(const char* doing, int error) { return std::string(doing) + ": " + std::strerror(error); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// What a crashed write left: our own regular files of the temporary's form,
// old enough that no copy still writes them. Anything else stays.
void RemoveAbandonedTemporaries(int folder, std::string_view prefix) {
  const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, prefix)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtime);
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && now - modified > kAbandonedTemporaryAge) {
      ::unlinkat(folder, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// Why the existing target may not be replaced; Written when it may, or is missing.
FileWriteResult CheckTarget(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return {FileWriteStatus::Failed, Because("cannot be looked at", errno)};
  }
  if (S_ISLNK(info.st_mode)) return {FileWriteStatus::TargetRefused, "is a symbolic link"};
  if (S_ISDIR(info.st_mode)) return {FileWriteStatus::TargetRefused, "is a folder"};
  if (!S_ISREG(info.st_mode)) return {FileWriteStatus::TargetRefused, "is not a regular file"};
  if (info.st_uid != ::geteuid()) return {FileWriteStatus::TargetRefused, "belongs to another user"};
  return {};
}

// Creates the temporary without following a link and without taking over a
// name that exists; its name goes to `name`.
int CreateTemporary(int folder, const std::string& prefix, const ReplaceOptions& options, std::string& name,
                    FileWriteResult& failure) {
  const mode_t rights = options.privateToUser ? 0600 : 0644;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    name = prefix + TemporaryEnding(options.temporaryEnding);
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, rights);
    if (fd >= 0) return fd;
    if (errno == EEXIST) continue;
    const bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
    failure = {refused ? FileWriteStatus::FolderRefused : FileWriteStatus::Failed, Because("cannot be written", errno)};
    return -1;
  }
  failure = {FileWriteStatus::Failed, "cannot be written: no free name for a temporary file"};
  return -1;
}

}  // namespace

FileContents ReadSmallFile(const std::filesystem::path& file, LinkHandling links) {
  const int noFollow = links == LinkHandling::Refuse ? O_NOFOLLOW : 0;
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
  if (fd.get() < 0) {
    if (errno == ENOENT) return {FileReadStatus::Missing, {}, {}};
    if (errno == ELOOP && noFollow != 0) return {FileReadStatus::Unreadable, {}, "is a symbolic link"};
    return {FileReadStatus::Unreadable, {}, Because("cannot be read", errno)};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {FileReadStatus::Unreadable, {}, Because("cannot be read", errno)};
  if (S_ISDIR(info.st_mode)) return {FileReadStatus::Unreadable, {}, "is a folder"};
  if (!S_ISREG(info.st_mode)) return {FileReadStatus::Unreadable, {}, "is not a regular file"};
  const FileContents tooLarge{FileReadStatus::Unreadable, {}, "is larger than 1 MiB"};
  if (static_cast<std::size_t>(info.st_size) > kMaxSmallFileSize) return tooLarge;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {FileReadStatus::Unreadable, {}, Because("cannot be read", errno)};
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // The file may have grown since fstat.
    if (bytes.size() > kMaxSmallFileSize) return tooLarge;
  }
  return {FileReadStatus::Ok, std::move(bytes), {}};
}

FileWriteResult ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes,
                                    const ReplaceOptions& options) {
  const std::string name = file.filename().string();
  if (name.empty() || name == "." || name == "..") return {FileWriteStatus::Failed, "names no file"};
  const std::filesystem::path parent = file.parent_path();
  // Every step below works on this one folder, so a folder swapped for a link
  // meanwhile cannot redirect the write.
  FileDescriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return {FileWriteStatus::FolderRefused, Because("cannot be written", errno)};
  struct stat folderInfo {};
  if (::fstat(folder.get(), &folderInfo) != 0) return {FileWriteStatus::Failed, Because("cannot be written", errno)};
  if (folderInfo.st_uid != ::geteuid()) {
    return {FileWriteStatus::FolderRefused, "is in a folder that belongs to another user"};
  }
  if (FileWriteResult refused = CheckTarget(folder.get(), name); !refused) return refused;

  const std::string prefix = "." + name + ".";
  RemoveAbandonedTemporaries(folder.get(), prefix);
  std::string temporary;
  FileWriteResult failure;
  FileDescriptor fd(CreateTemporary(folder.get(), prefix, options, temporary, failure));
  if (fd.get() < 0) return failure;
  // The check above and the rename are not one step: should the target turn
  // into a link meanwhile, rename replaces the link itself and writes through
  // nothing.
  const bool written = WriteAll(fd.get(), bytes) && (!options.flush || ::fsync(fd.get()) == 0) && fd.Close() &&
                       ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) == 0;
  if (!written) {
    const int error = errno;
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return {FileWriteStatus::Failed, Because("cannot be written", error)};
  }
  // Makes the rename itself durable; a failure here leaves a whole file either way.
  if (options.flush) ::fsync(folder.get());
  return {};
}

}  // namespace quorvel::platform
