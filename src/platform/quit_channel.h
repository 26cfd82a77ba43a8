// How a second start reaches the running window: a per-user local socket named
// after the window class, the counterpart of finding the window by its class
// and posting it a registered message. Only the same user can reach it. On
// Windows the sender finds the window by its class and posts the registered
// message itself (FindWindow, PostMessage); the window's end is its own
// window class there, so the listener below is not built.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::platform {

// The longest message name that travels; longer ones are cut.
constexpr std::size_t kQuitChannelMaxName = 256;

#if !defined(_WIN32)
// Makes sure `path` is a folder that only this user can enter: creates it with
// rights 0700 when missing; refuses (nullopt) an existing one that is not a
// folder (a symbolic link included), belongs to another user, or grants any
// rights to group or others, and then says why in `problem` ("the folder
// /tmp/quorvel-1000 belongs to another user"). Returns the path on success.
std::optional<std::string> PrivateFolder(const std::string& path, std::string* problem = nullptr);

// $XDG_RUNTIME_DIR, or when that is unset or empty /tmp/quorvel-<uid>, checked
// by PrivateFolder; nullopt when refused.
std::optional<std::string> QuitChannelFolder(std::string* problem = nullptr);

// The socket's path for a window class; nullopt when the folder is refused or
// the path is too long for a local socket address.
std::optional<std::string> QuitChannelPath(const std::string& windowClass, std::string* problem = nullptr);

// One accepted sender. It never blocks: ReadAvailable takes what has arrived.
class QuitChannelConnection {
 public:
  explicit QuitChannelConnection(int fd) : fd_(fd) {}
  ~QuitChannelConnection();
  QuitChannelConnection(const QuitChannelConnection&) = delete;
  QuitChannelConnection& operator=(const QuitChannelConnection&) = delete;

  int Fd() const { return fd_; }
  // Reads what has arrived without waiting. True once the name is complete:
  // the sender has closed its end, the connection failed, or the longest name
  // that travels has arrived.
  bool ReadAvailable();
  // What has arrived so far.
  const std::string& Name() const { return name_; }

 private:
  int fd_;
  std::string name_;
};

struct QuitChannelProblem {
  // The channel's place is refused (the folder is another's or open to
  // others, or its path too long): worth telling the user, unlike a second
  // window beside a listening one.
  bool folderRefused = false;
  std::string text;
};

// The running window's end. Fd() is a non-blocking listening socket that
// becomes readable when a sender waits; Accept() then takes it.
class QuitChannelListener {
 public:
  // Null when the folder is refused, or another copy already listens; then
  // `problem` says which. A socket file left behind by a copy that died
  // (nobody listening) is replaced.
  static std::unique_ptr<QuitChannelListener> Listen(const std::string& windowClass,
                                                     QuitChannelProblem* problem = nullptr);

  ~QuitChannelListener();
  QuitChannelListener(const QuitChannelListener&) = delete;
  QuitChannelListener& operator=(const QuitChannelListener&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // The next waiting sender, or null when none waits.
  std::unique_ptr<QuitChannelConnection> Accept();

 private:
  QuitChannelListener(int fd, std::string path, unsigned long long inode)
      : fd_(fd), path_(std::move(path)), inode_(inode) {}
  int fd_;
  std::string path_;
  unsigned long long inode_;  // of the socket file we made, so we remove only ours
};

#endif

struct QuitDelivery {
  bool delivered = false;
  bool nobody = false;  // no copy is running: there was nothing to close
  std::string problem;  // why not, for the user ("no running copy listens")
  explicit operator bool() const { return delivered; }
};

// How long a sender waits while the running copy's queue of senders is full.
constexpr int kQuitChannelBusyWaitMs = 2000;

// Sends the message name to the copy listening for the window class. Does not
// wait for it to act.
QuitDelivery PostToRunningCopy(const std::string& windowClass, const std::string& messageName);

}  // namespace quorvel::platform
