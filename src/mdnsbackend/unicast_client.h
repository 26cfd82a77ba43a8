// A client of unicast servers with a thread of its own: the system's name
// servers (UDP from an ephemeral port, EDNS0 with a 4,096-byte buffer, TCP
// when an answer is cut short), or one host asked directly on port 5353
// (RFC 6762 section 5.5: one-shot queries from an ephemeral port, which such
// a host answers by unicast with the query's id, section 6.7; answers are
// taken from that address only). It keeps the questions the operations ask
// (unicast_questions.h) and tells them of every answer that comes or goes.
//
// One client per set of servers in the process, made by the first operation
// that needs it and ended with the last (operations hold it shared). No
// socket and no thread exist while no operation asks beyond the link.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mdnsbackend/unicast_questions.h"
#include "platform/net.h"
#include "platform/poll.h"

namespace quorvel {

class UnicastClient {
 public:
  // How long one TCP exchange may take, connection included.
  static constexpr int kTcpTimeoutMs = 4000;
  // TCP exchanges at once; more wait their turn.
  static constexpr std::size_t kMaxTcpExchanges = 4;

  // The process's client of the name servers the system names (read when
  // the client is made); null when there is none, or no socket.
  static std::shared_ptr<UnicastClient> ForNameServers();
  // The process's client of one host on port 5353; null when no socket.
  static std::shared_ptr<UnicastClient> ForHost(const platform::IpAddress& host);
  // A client of the given servers alone (tests).
  static std::shared_ptr<UnicastClient> ForServers(UnicastPolicy policy);

  ~UnicastClient();
  UnicastClient(const UnicastClient&) = delete;
  UnicastClient& operator=(const UnicastClient&) = delete;

  // The listener hears the answers to the question from now on (what is
  // known at once, on this thread).
  void Ask(UnicastListener* listener, const std::string& name, std::uint16_t type);
  // It hears nothing more once this returns.
  void Forget(UnicastListener* listener);
  // Every question is asked again now.
  void Refresh();

  // The servers asked, for what the user is told: "127.0.0.1", "10.2.0.2 port 5353".
  const std::string& ServersText() const { return servers_text_; }

 private:
  explicit UnicastClient(UnicastPolicy policy);
  bool Open();
  void Run();
  void RunOnce();
  void Send(const UnicastQuestions::Outgoing& out);
  void StartTcp(UnicastQuestions::Outgoing out);
  void ReceiveWaiting(platform::SocketHandle s);
  void JoinFinishedTcp(bool all);

  std::mutex lock_;  // guards questions_ and the TCP bookkeeping below
  UnicastQuestions questions_;
  std::string servers_text_;
  platform::SocketHandle v4_ = platform::kInvalidSocket;
  platform::SocketHandle v6_ = platform::kInvalidSocket;
  platform::WakeHandle wake_;
  std::atomic<bool> stopping_{false};
  struct TcpExchange {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<TcpExchange> tcp_;                         // under lock_
  std::vector<UnicastQuestions::Outgoing> tcp_waiting_;  // under lock_
  std::vector<std::uint8_t> receive_buffer_;
  std::thread thread_;  // last: started once everything else exists
};

}  // namespace quorvel
