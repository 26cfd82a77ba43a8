// How a second start reaches the running window: a per-user local socket named
// after the window class, the counterpart of finding the window by its class
// and posting it a registered message. Only the same user can reach it.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace quorvel::platform {

// Makes sure `path` is a folder that only this user can enter: creates it with
// rights 0700 when missing; refuses (nullopt) an existing one that is not a
// folder (a symbolic link included), belongs to another user, or grants any
// rights to group or others. Returns the path on success.
std::optional<std::string> PrivateFolder(const std::string& path);

// $XDG_RUNTIME_DIR, or when that is unset or empty /tmp/quorvel-<uid>, checked
// by PrivateFolder; nullopt when refused.
std::optional<std::string> QuitChannelFolder();

// The socket's path for a window class; nullopt when the folder is refused or
// the path is too long for a local socket address.
std::optional<std::string> QuitChannelPath(const std::string& windowClass);

// The running window's end. Fd() is a non-blocking listening socket that
// becomes readable when a message waits; Receive() then takes it.
class QuitChannelListener {
 public:
  // Null when the folder is refused, or another copy already listens. A socket
  // file left behind by a copy that died (nobody listening) is replaced.
  static std::unique_ptr<QuitChannelListener> Listen(const std::string& windowClass);

  ~QuitChannelListener();
  QuitChannelListener(const QuitChannelListener&) = delete;
  QuitChannelListener& operator=(const QuitChannelListener&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Accepts one waiting connection and returns the message name it carries;
  // nullopt when nothing was waiting. A sender that stays silent is given up
  // after a short wait, so the caller's thread never hangs on it.
  std::optional<std::string> Receive();

 private:
  QuitChannelListener(int fd, std::string path, unsigned long long inode)
      : fd_(fd), path_(std::move(path)), inode_(inode) {}
  int fd_;
  std::string path_;
  unsigned long long inode_;  // of the socket file we made, so we remove only ours
};

// Sends the message name to the copy listening for the window class. Returns
// whether one was reached; does not wait for it to act.
bool PostToRunningCopy(const std::string& windowClass, const std::string& messageName);

// The longest message name that travels; longer ones are cut.
constexpr std::size_t kQuitChannelMaxName = 256;

}  // namespace quorvel::platform
