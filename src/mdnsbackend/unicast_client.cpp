/*
 * Asks DNS servers, or a single mDNS host, by unicast from one worker thread per client. Ask and
 * Refresh change questions_ under lock_ and signal wake_; the worker's RunOnce then takes what is
 * due, sends it over UDP or starts a TCP exchange, and waits for answers, which go back into
 * questions_. Each TCP exchange has its own short-lived thread, which the worker joins.
 * ForNameServers and ForHost share clients through a registry.
 */
#include "mdnsbackend/unicast_client.h"

#include <algorithm>
#include <exception>
#include <map>
#include <random>

#include "dnswire/dns_types.h"
#include "mdnsbackend/unicast_exchange.h"
#include "platform/debug_output.h"
#include "platform/ip_address_text.h"
#include "platform/resolver_settings.h"
#include "platform/tick_count.h"

namespace quorvel {

namespace {

using platform::IpFamily;
using platform::SocketHandle;

// The largest datagram: an answer over EDNS0 fits well inside.
constexpr std::size_t kReceiveBuffer = 65535;
// A flood of datagrams must not keep the lock forever: the rest waits a pass.
constexpr int kMaxDatagramsPerPass = 64;
// One day. It keeps the wait within an int; a longer one is just split over several passes.
constexpr int kLongestWaitMs = 86'400'000;

std::mutex registry_mutex;  // guards the two below
// Weak pointers, so the registry keeps no client alive: it ends with its last owner, and the next
// call makes a new one.
std::weak_ptr<UnicastClient> name_server_client;
std::map<std::vector<std::uint8_t>, std::weak_ptr<UnicastClient>> host_clients;

std::uint16_t PortInMemory(std::uint16_t port) { return dns::ToNetwork16(port); }

std::string ServerText(const platform::SocketAddress& a) {
  const std::string ip = platform::IpAddressText(a.ip);
  const std::uint16_t port = dns::FromNetwork16(a.port);
  // The usual DNS port is left out, so only a server on another port reads like "<ip> port 5353".
  return port == dns::kDnsPort ? ip : ip + " port " + std::to_string(port);
}

SocketHandle OpenSocket(IpFamily family) {
  SocketHandle s = platform::OpenUdpSocket(family);
  if (s == platform::kInvalidSocket) return s;
  // An IPv6 socket must be made IPv6-only before it is bound. Port 0 lets the system choose a free
  // port, and non-blocking mode lets ReceiveWaiting stop when nothing is left to read.
  const bool ok = (family != IpFamily::kIPv6 || platform::SetIpv6Only(s)) && platform::BindAnyAddress(s, family, 0) &&
                  platform::SetNonBlocking(s);
  if (ok) return s;
  platform::CloseSocket(s);
  return platform::kInvalidSocket;
}

}  // namespace

std::shared_ptr<UnicastClient> UnicastClient::ForServers(UnicastPolicy policy) {
  if (policy.servers.empty()) return nullptr;
  std::shared_ptr<UnicastClient> client;
  try {
    client.reset(new UnicastClient(std::move(policy)));
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("unicast DNS client not started: ") + e.what());
    return nullptr;
  }
  // If Open fails, the client is destroyed here; its destructor copes with a thread that never
  // started.
  return client->Open() ? client : nullptr;
}

std::shared_ptr<UnicastClient> UnicastClient::ForNameServers() {
  // Held while the client is made, so that two callers at once cannot start two. A failure leaves
  // the weak pointer empty, and the next call tries again.
  std::lock_guard lock(registry_mutex);
  if (auto client = name_server_client.lock()) return client;
  UnicastPolicy policy;
  policy.servers = platform::SystemResolverSettings().name_servers;
  auto client = ForServers(std::move(policy));
  name_server_client = client;
  return client;
}

std::shared_ptr<UnicastClient> UnicastClient::ForHost(const platform::IpAddress& host) {
  std::lock_guard lock(registry_mutex);
  std::vector<std::uint8_t> key(host.bytes.begin(), host.bytes.end());
  // The family is part of the key, so addresses of different families never share a client even if
  // their bytes agree.
  key.push_back(static_cast<std::uint8_t>(host.family));
  if (auto client = host_clients[key].lock()) return client;
  // RFC 6762 section 6.7: a one-shot query carries no OPT record and asks no
  // recursion; the host answers it alone, so it has it alone to try.
  UnicastPolicy policy;
  policy.servers = {{host, PortInMemory(dns::kMdnsPort), 0}};
  policy.recursion_desired = false;
  policy.edns_udp_size = 0;
  policy.tcp_fallback = false;
  auto client = ForServers(std::move(policy));
  host_clients[key] = client;
  return client;
}

UnicastClient::UnicastClient(UnicastPolicy policy)
    : questions_(std::move(policy),
                 [generator = std::mt19937(std::random_device{}())]() mutable {
                   return static_cast<std::uint16_t>(generator());
                 }),
      receive_buffer_(kReceiveBuffer) {
  // The policy parameter has been moved from by now, so the servers are read back from questions_.
  for (const platform::SocketAddress& s : questions_.policy().servers) {
    if (!servers_text_.empty()) servers_text_ += ", ";
    servers_text_ += ServerText(s);
  }
}

bool UnicastClient::Open() {
  const auto& servers = questions_.policy().servers;
  const auto wants = [&](IpFamily f) {
    return std::any_of(servers.begin(), servers.end(), [&](const auto& s) { return s.ip.family == f; });
  };
  if (wants(IpFamily::kIPv4)) v4_ = OpenSocket(IpFamily::kIPv4);
  if (wants(IpFamily::kIPv6)) v6_ = OpenSocket(IpFamily::kIPv6);
  // One family without a socket is tolerated: Send skips its servers. Only when neither opened is
  // the client of no use.
  if (v4_ == platform::kInvalidSocket && v6_ == platform::kInvalidSocket) {
    platform::OutputDebugString("unicast DNS: no socket for " + servers_text_ + ": " +
                                std::to_string(platform::LastSocketError()));
    return false;
  }
  try {
    // Started last, because the worker reads v4_ and v6_ without the lock.
    thread_ = std::thread([this] { Run(); });
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("unicast DNS: no thread: ") + e.what());
    return false;
  }
  return true;
}

UnicastClient::~UnicastClient() {
  // The flag is set before the signal, so the woken worker sees it. Once the worker is joined
  // nothing starts another TCP exchange, so the remaining ones can be joined, and the sockets are
  // closed when no thread uses them.
  stopping_ = true;
  wake_.Signal();
  if (thread_.joinable()) thread_.join();
  JoinFinishedTcp(true);
  platform::CloseSocket(v4_);
  platform::CloseSocket(v6_);
}

void UnicastClient::Ask(UnicastListener* listener, const std::string& name, std::uint16_t type) {
  {
    std::lock_guard lock(lock_);
    questions_.Ask(listener, name, type, platform::MonotonicMs());
  }
  // The worker worked out its wait before this question existed and may be waiting without limit,
  // so it has to be woken. Signalling after the lock is released lets it go straight on.
  wake_.Signal();
}

void UnicastClient::Forget(UnicastListener* listener) {
  // No wake is needed: at worst the worker wakes for a question that has gone and waits again.
  std::lock_guard lock(lock_);
  questions_.Forget(listener);
}

void UnicastClient::Refresh() {
  {
    std::lock_guard lock(lock_);
    questions_.Refresh(platform::MonotonicMs());
  }
  wake_.Signal();
}

void UnicastClient::Run() {
  try {
    while (!stopping_) RunOnce();
  } catch (const std::exception& e) {
    // Every question of this client stays unanswered: its operations say so
    // as their servers' silence.
    platform::OutputDebugString(std::string("unicast DNS client stopped: ") + e.what());
  }
}

void UnicastClient::RunOnce() {
  std::vector<UnicastQuestions::Outgoing> due;
  std::int64_t wait = -1;
  {
    std::lock_guard lock(lock_);
    const std::int64_t now = platform::MonotonicMs();
    // Taken out under the lock but sent after it is released, so callers of Ask are not held up by
    // the network. The wait is computed second and so covers what remains.
    due = questions_.TakeDue(now);
    wait = questions_.MsUntilDue(now);
  }
  for (auto& out : due) {
    if (out.tcp) {
      StartTcp(std::move(out));
    } else {
      Send(out);
    }
  }
  // Comes before the wait, so that finished exchanges make room for waiting ones. One that
  // finishes later signals wake_, which ends the wait.
  JoinFinishedTcp(false);
  const int fds[3] = {v4_, v6_, wake_.Fd()};
  bool ready[3] = {};
  // Negative means no time limit. A wait of 5,000,000,000 ms would not fit an int; it becomes
  // 86,400,000, and the next pass works out the rest.
  const int wait_ms = wait < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(wait, kLongestWaitMs));
  if (platform::WaitReadable(fds, ready, 3, wait_ms) == platform::WaitResult::kFailed)
    throw std::runtime_error("waiting for the sockets failed: " + std::to_string(platform::LastSocketError()));
  // Cleared before the next TakeDue: a question added after this point signals again, and one
  // added before it is found by that call.
  if (ready[2]) wake_.Clear();
  if (ready[0]) ReceiveWaiting(v4_);
  if (ready[1]) ReceiveWaiting(v6_);
}

void UnicastClient::Send(const UnicastQuestions::Outgoing& out) {
  const SocketHandle s = out.to.ip.family == IpFamily::kIPv6 ? v6_ : v4_;
  // A failed send is a try without an answer: the next server is tried in time.
  if (s != platform::kInvalidSocket) platform::SendTo(s, out.query.data(), out.query.size(), out.to);
}

void UnicastClient::ReceiveWaiting(SocketHandle s) {
  for (int i = 0; i < kMaxDatagramsPerPass && !stopping_; ++i) {
    const platform::ReceivedDatagram d = platform::ReceiveFrom(s, receive_buffer_.data(), receive_buffer_.size());
    // A negative length means there is nothing more to read now, or an error; either ends the
    // pass.
    if (d.length < 0) return;
    // Empty datagrams and ones longer than the buffer are skipped, but still count towards the
    // limit of the pass.
    if (d.length == 0 || static_cast<std::size_t>(d.length) > receive_buffer_.size()) continue;
    // Taken anew for each datagram, so that Ask and Forget can get in between.
    std::lock_guard lock(lock_);
    questions_.Receive(receive_buffer_.data(), static_cast<std::size_t>(d.length), d.from, false,
                       platform::MonotonicMs());
  }
}

void UnicastClient::StartTcp(UnicastQuestions::Outgoing out) {
  std::lock_guard lock(lock_);
  // At the limit the exchange queues up, and JoinFinishedTcp starts it when another has ended.
  if (tcp_.size() >= kMaxTcpExchanges) {
    tcp_waiting_.push_back(std::move(out));
    return;
  }
  // Shared, because the TcpExchange moves about in tcp_ while its thread still has to reach the
  // flag.
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    tcp_.push_back({std::thread([this, out, done] {
                      // The exchange runs without lock_, which is taken only to record the result.
                      // The lambda has its own copy of out, so the handler below can still read
                      // out.id.
                      const auto answer = ExchangeOverTcp(out.to, out.query, kTcpTimeoutMs);
                      {
                        std::lock_guard inner(lock_);
                        const std::int64_t now = platform::MonotonicMs();
                        if (answer) {
                          questions_.Receive(answer->data(), answer->size(), out.to, true, now);
                        } else {
                          questions_.TcpFailed(out.id, now);
                        }
                      }
                      // Set before the signal, so that the pass it wakes finds this exchange
                      // finished.
                      done->store(true);
                      wake_.Signal();
                    }),
                    done});
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("unicast DNS: no thread for TCP: ") + e.what());
    // Without a thread no result would ever come, so the question is told of the failure at once.
    questions_.TcpFailed(out.id, platform::MonotonicMs());
  }
}

void UnicastClient::JoinFinishedTcp(bool all) {
  std::vector<TcpExchange> finished;
  std::vector<UnicastQuestions::Outgoing> next;
  {
    std::lock_guard lock(lock_);
    for (auto it = tcp_.begin(); it != tcp_.end();) {
      if (all || it->done->load()) {
        finished.push_back(std::move(*it));
        it = tcp_.erase(it);
      } else {
        ++it;
      }
    }
    if (!all) {
      // Counts those already picked as well: with a limit of 4, 3 running and 2 waiting, only one
      // is taken.
      while (!tcp_waiting_.empty() && tcp_.size() + next.size() < kMaxTcpExchanges) {
        next.push_back(std::move(tcp_waiting_.front()));
        tcp_waiting_.erase(tcp_waiting_.begin());
      }
    }
  }
  // Joined without lock_, because a thread that is still running needs it to record its result;
  // holding it here would deadlock. StartTcp takes the lock itself, so it too has to come after
  // the block.
  for (TcpExchange& t : finished) t.thread.join();
  for (auto& out : next) StartTcp(std::move(out));
}

}  // namespace quorvel
