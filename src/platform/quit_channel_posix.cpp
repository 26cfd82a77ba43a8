/*
 * Carries one message name from a second start to the running window over a local stream socket.
 * Both ends derive the same path through QuitChannelPath, which has PrivateFolder check the folder
 * first. The window's end binds there with Listen, takes senders with Accept and calls
 * ReadAvailable until the name is complete. PostToRunningCopy connects, sends the name and closes,
 * and that close marks the name's end. The sockets are non-blocking, so waiting is left to the
 * listener's caller and to the sender's retry loop.
 */
#include "platform/quit_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quorvel::platform {

namespace {

// Senders that wait in the queue before the window takes them; a full queue
// makes a sender wait (kQuitChannelBusyWaitMs), not fail at once.
constexpr int kListenBacklog = 16;
constexpr auto kBusyRetryGap = std::chrono::milliseconds(20);

// The zeroed structure supplies the closing NUL, so the path must be shorter than sun_path: where
// that holds 108 bytes, 107 fit and 108 give nullopt.
std::optional<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

int LocalSocket(bool nonBlocking) {
  return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}

// Connects without ever blocking; a local socket either connects at once or
// fails (ECONNREFUSED: nobody listens; EAGAIN: the listener's queue is full).
int ConnectTo(const sockaddr_un& address, int* error) {
  const int fd = LocalSocket(true);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    *error = errno;
    // The connect error is stored before this call, since close may change errno.
    close(fd);
    return -1;
  }
  return fd;
}

// A failed bind leaves the socket unbound, so Listen can call this again with the same descriptor.
// On failure errno is that of the step that failed.
bool BindAndListen(int fd, const sockaddr_un& address) {
  return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && listen(fd, kListenBacklog) == 0;
}

// A socket file whose owner is gone refuses connections; only then is it ours to remove.
bool RemoveIfAbandoned(const std::string& path, const sockaddr_un& address) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int error = 0;
  const int probe = ConnectTo(address, &error);
  if (probe >= 0) {
    // Somebody answered, so the file is in use. That listener sees this probe as a sender with an
    // empty name.
    close(probe);
    return false;
  }
  // EAGAIN means a live listener with a full queue, so its file must stay.
  if (error != ECONNREFUSED) return false;
  return unlink(path.c_str()) == 0;
}

}  // namespace

std::optional<std::string> PrivateFolder(const std::string& path, std::string* problem) {
  const auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    if (problem != nullptr) *problem = "the folder " + path + " " + why;
    return std::nullopt;
  };
  if (path.empty()) return refuse("is no path");
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken rights away that the owner needs.
    if (chmod(path.c_str(), 0700) != 0) return refuse(std::string("cannot be made private: ") + std::strerror(errno));
  } else if (errno != EEXIST) {
    return refuse(std::string("cannot be made: ") + std::strerror(errno));
  }
  struct stat info {};
  // lstat looks at the entry itself; stat would follow a link and judge its target instead.
  if (lstat(path.c_str(), &info) != 0) return refuse(std::string("cannot be looked at: ") + std::strerror(errno));
  if (S_ISLNK(info.st_mode)) return refuse("is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return refuse("is not a folder");
  if (info.st_uid != geteuid()) return refuse("belongs to another user");
  // Mode 0750 leaves 050 here and is refused; 0700 leaves 0.
  if ((info.st_mode & 077) != 0) return refuse("is open to other users");
  return path;
}

std::optional<std::string> QuitChannelFolder(std::string* problem) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return PrivateFolder(runtime, problem);
  return PrivateFolder("/tmp/quorvel-" + std::to_string(geteuid()), problem);
}

std::optional<std::string> QuitChannelPath(const std::string& windowClass, std::string* problem) {
  const auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    if (problem != nullptr) *problem = why;
    return std::nullopt;
  };
  // A slash would lead the socket out of the folder that PrivateFolder checks.
  if (windowClass.empty() || windowClass.find('/') != std::string::npos)
    return refuse("the window class names no file");
  auto folder = QuitChannelFolder(problem);
  if (!folder) return std::nullopt;
  std::string path = *folder;
  if (path.back() != '/') path.push_back('/');
  path += windowClass;
  // This test lets Listen and PostToRunningCopy dereference SocketAddress for a returned path
  // without checking it again.
  if (!SocketAddress(path)) return refuse("the path " + path + " is too long for a local socket");
  return path;
}

std::unique_ptr<QuitChannelListener> QuitChannelListener::Listen(const std::string& windowClass,
                                                                 QuitChannelProblem* problem) {
  QuitChannelProblem ignored;
  QuitChannelProblem& why = problem != nullptr ? *problem : ignored;
  const auto path = QuitChannelPath(windowClass, &why.text);
  if (!path) {
    why.folderRefused = true;
    return nullptr;
  }
  const auto address = SocketAddress(*path);
  const int fd = LocalSocket(true);
  if (fd < 0) {
    why.text = std::string("no local socket: ") + std::strerror(errno);
    return nullptr;
  }
  bool listening = BindAndListen(fd, *address);
  // Kept at once, because RemoveIfAbandoned makes calls of its own that change errno.
  const int error = errno;
  if (!listening && error == EADDRINUSE && RemoveIfAbandoned(*path, *address)) {
    listening = BindAndListen(fd, *address);
  }
  struct stat info {};
  if (!listening || lstat(path->c_str(), &info) != 0) {
    why.text = error == EADDRINUSE ? "another copy listens at " + *path
                                   : "cannot listen at " + *path + ": " + std::strerror(error);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<QuitChannelListener>(
      new QuitChannelListener(fd, *path, static_cast<unsigned long long>(info.st_ino)));
}

QuitChannelListener::~QuitChannelListener() {
  // A later copy may have replaced an abandoned file by now; leave that one alone.
  struct stat info {};
  if (lstat(path_.c_str(), &info) == 0 && static_cast<unsigned long long>(info.st_ino) == inode_) {
    // The file goes while the socket still listens: were it closed first, another start could find
    // the file abandoned and put its own there between the check and this unlink.
    unlink(path_.c_str());
  }
  close(fd_);
}

std::unique_ptr<QuitChannelConnection> QuitChannelListener::Accept() {
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is asked
  // for here; ReadAvailable relies on it.
  const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection < 0) return nullptr;
  return std::make_unique<QuitChannelConnection>(connection);
}

QuitChannelConnection::~QuitChannelConnection() { close(fd_); }

bool QuitChannelConnection::ReadAvailable() {
  char buffer[kQuitChannelMaxName];
  // Each pass reads at least one byte or ends: the loop is bounded by the name's length.
  while (name_.size() < kQuitChannelMaxName) {
    // Asking only for the room left keeps the name within 256 bytes: with 250 held, at most 6 are
    // taken.
    const ssize_t got = recv(fd_, buffer, kQuitChannelMaxName - name_.size(), 0);
    if (got > 0) {
      name_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the sender closed. EAGAIN gives false, and the caller tries again once Fd()
    // is readable.
    return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
  return true;
}

QuitDelivery PostToRunningCopy(const std::string& windowClass, const std::string& messageName) {
  QuitDelivery result;
  const auto path = QuitChannelPath(windowClass, &result.problem);
  if (!path) return result;
  const auto address = *SocketAddress(*path);
  int error = 0;
  int fd = ConnectTo(address, &error);
  // A full queue empties as the running copy takes its senders.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuitChannelBusyWaitMs);
  while (fd < 0 && error == EAGAIN && std::chrono::steady_clock::now() < deadline) {
    // ConnectTo closed the failed socket, so each try starts with a fresh one; 20 ms apart, 2000
    // ms allow about 100 tries.
    std::this_thread::sleep_for(kBusyRetryGap);
    fd = ConnectTo(address, &error);
  }
  if (fd < 0) {
    // ENOENT means there is no socket file, ECONNREFUSED that one is there but nobody listens on
    // it.
    if (error == ENOENT || error == ECONNREFUSED) {
      result.nobody = true;
      result.problem = "no running copy listens at " + *path;
    } else if (error == EAGAIN) {
      result.problem = "the running copy at " + *path + " takes no more senders";
    } else {
      result.problem = "cannot reach the running copy at " + *path + ": " + std::strerror(error);
    }
    return result;
  }
  const std::string name = messageName.substr(0, kQuitChannelMaxName);
  // The listener's receive buffer takes a name this short whole; MSG_NOSIGNAL
  // because a copy that closes meanwhile must not kill this one with SIGPIPE.
  const ssize_t sent = send(fd, name.data(), name.size(), MSG_NOSIGNAL);
  error = errno;
  // Closing ends the name for ReadAvailable; bytes already sent can still be read after it.
  close(fd);
  // True means the socket took the whole name, not that the running copy has read it.
  result.delivered = sent == static_cast<ssize_t>(name.size());
  if (!result.delivered) {
    result.problem = sent < 0 ? std::string("the message was not sent: ") + std::strerror(error)
                              : std::string("the message was cut short");
  }
  return result;
}

}  // namespace quorvel::platform
