#include "platform/quit_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quorvel::platform {

namespace {

// How long Receive waits for a connected sender to deliver its name.
constexpr int kReceiveWaitMs = 500;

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
    close(fd);
    return -1;
  }
  return fd;
}

bool BindAndListen(int fd, const sockaddr_un& address) {
  return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && listen(fd, 16) == 0;
}

// A socket file whose owner is gone refuses connections; only then is it ours to remove.
bool RemoveIfAbandoned(const std::string& path, const sockaddr_un& address) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int error = 0;
  const int probe = ConnectTo(address, &error);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  if (error != ECONNREFUSED) return false;
  return unlink(path.c_str()) == 0;
}

}  // namespace

std::optional<std::string> PrivateFolder(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken rights away that the owner needs.
    if (chmod(path.c_str(), 0700) != 0) return std::nullopt;
  } else if (errno != EEXIST) {
    return std::nullopt;
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) return std::nullopt;
  return path;
}

std::optional<std::string> QuitChannelFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return PrivateFolder(runtime);
  return PrivateFolder("/tmp/quorvel-" + std::to_string(geteuid()));
}

std::optional<std::string> QuitChannelPath(const std::string& windowClass) {
  if (windowClass.empty() || windowClass.find('/') != std::string::npos) return std::nullopt;
  auto folder = QuitChannelFolder();
  if (!folder) return std::nullopt;
  std::string path = *folder;
  if (path.back() != '/') path.push_back('/');
  path += windowClass;
  if (!SocketAddress(path)) return std::nullopt;
  return path;
}

std::unique_ptr<QuitChannelListener> QuitChannelListener::Listen(const std::string& windowClass) {
  const auto path = QuitChannelPath(windowClass);
  if (!path) return nullptr;
  const auto address = SocketAddress(*path);
  const int fd = LocalSocket(true);
  if (fd < 0) return nullptr;
  bool listening = BindAndListen(fd, *address);
  if (!listening && errno == EADDRINUSE && RemoveIfAbandoned(*path, *address)) {
    listening = BindAndListen(fd, *address);
  }
  struct stat info {};
  if (!listening || lstat(path->c_str(), &info) != 0) {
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
    unlink(path_.c_str());
  }
  close(fd_);
}

std::optional<std::string> QuitChannelListener::Receive() {
  const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection < 0) return std::nullopt;
  std::string name;
  char buffer[kQuitChannelMaxName];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiveWaitMs);
  // Each pass either reads at least one byte, ends, or waits; the deadline bounds the waits.
  while (name.size() < kQuitChannelMaxName) {
    const ssize_t got = recv(connection, buffer, kQuitChannelMaxName - name.size(), 0);
    if (got > 0) {
      name.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{connection, POLLIN, 0};
    poll(&wait, 1, static_cast<int>(left.count()));
  }
  close(connection);
  return name;
}

bool PostToRunningCopy(const std::string& windowClass, const std::string& messageName) {
  const auto path = QuitChannelPath(windowClass);
  if (!path) return false;
  int error = 0;
  const int fd = ConnectTo(*SocketAddress(*path), &error);
  if (fd < 0) return false;
  const std::string name = messageName.substr(0, kQuitChannelMaxName);
  // The listener's receive buffer takes a name this short whole; MSG_NOSIGNAL
  // because a copy that closes meanwhile must not kill this one with SIGPIPE.
  const ssize_t sent = send(fd, name.data(), name.size(), MSG_NOSIGNAL);
  close(fd);
  return sent == static_cast<ssize_t>(name.size());
}

}  // namespace quorvel::platform
