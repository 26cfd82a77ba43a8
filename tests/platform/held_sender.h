// A sender on the quit channel that connects without waiting and, until told,
// sends nothing and stays connected: what a stuck or hostile local program
// does to the running window.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

class HeldSender {
 public:
  explicit HeldSender(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~HeldSender() { Close(); }
  HeldSender(const HeldSender&) = delete;
  HeldSender& operator=(const HeldSender&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& text) {
    return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Connects held senders until the listener's queue refuses one; the last
// sender is the refused one.
inline std::vector<std::unique_ptr<HeldSender>> FillTheQueue(const std::string& path) {
  std::vector<std::unique_ptr<HeldSender>> queue;
  while (queue.size() < 1000) {
    queue.push_back(std::make_unique<HeldSender>(path));
    if (!queue.back()->connected()) break;
  }
  return queue;
}

}  // namespace quorvel::testing
