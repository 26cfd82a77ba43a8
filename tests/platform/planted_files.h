// What another user or a crash leaves in a folder the program writes to, for
// tests that must see it left alone: files of another owner, old temporaries,
// and a scope without the superuser's power over file rights (tests run as
// root here, which would read a file of rights 000 anyway).
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::testing {

// An owner that is not this process's user.
inline uid_t OtherUser() { return geteuid() == 65534 ? 65533 : 65534; }

// Gives the file or folder (not what a link names) to another user; false
// where this process may not give files away.
inline bool GiveAway(const std::filesystem::path& path) {
  if (lchown(path.c_str(), OtherUser(), static_cast<gid_t>(-1)) != 0) return false;
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && info.st_uid == OtherUser();
}

// Sets the file's times (not a link's target) `age` into the past.
inline void MakeOld(const std::filesystem::path& path, std::chrono::seconds age) {
  timeval past{};
  gettimeofday(&past, nullptr);
  past.tv_sec -= static_cast<time_t>(age.count());
  const timeval times[2] = {past, past};
  lutimes(path.c_str(), times);
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// While it lives, this thread is bound by file rights as any user is: the
// capabilities that override them leave its effective set. Without them
// (no root) it changes nothing.
class WithoutRightsOverride {
 public:
  WithoutRightsOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      reduced[capability / 32].effective &= ~(1u << (capability % 32));
    }
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutRightsOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  WithoutRightsOverride(const WithoutRightsOverride&) = delete;
  WithoutRightsOverride& operator=(const WithoutRightsOverride&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace quorvel::testing
