// The process's one multicast DNS stack: one UDP socket per address family on
// port 5353, joined to the group on every interface that is up and can carry
// multicast (at most kMaxLinks, the best connected first: link_choice.h;
// past the memberships the system allows one socket, further sockets of the
// family hold the rest), one engine per such link, and one thread
// that waits on the sockets, the interface notices and the engines' next
// deadlines together, reads and checks each datagram once, feeds the engine
// of the link it arrived on and sends what each link has due, by way of that
// link. Interfaces that come are joined and asked on; interfaces that go take
// what was heard there with them. Every operation of the built-in back-end
// shares the stack; the first operation creates it and the last one's
// release ends it, so no socket and no thread exist while nothing runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dnswire/dns_message.h"
#include "mdnsbackend/mdns_stack_core.h"
#include "mdnsbackend/mdns_stack_hooks.h"
#include "platform/net.h"
#include "platform/net_interfaces.h"
#include "platform/poll.h"

namespace quorvel {

// A failed set-up step of the stack: its text followed by the socket
// library's error number.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Links used at most: a container host may hold hundreds of interfaces.
constexpr std::size_t kMaxLinks = 64;

// What the receive path has seen, for tests and benchmarks.
struct StackCounters {
  std::uint64_t received = 0;   // datagrams read from the sockets
  std::uint64_t malformed = 0;  // without a header, or cut short by a fault
  std::uint64_t refused = 0;    // empty, oversized, from an unused link, or from a source not believed
  std::uint64_t scans = 0;      // looks at the interfaces
};

class MdnsStack {
 public:
  // The process's stack, created on the first call. Throws SetupError (the
  // failed step's text and error number) when no socket can be set up or the
  // stack has stopped on an error, std::system_error when the thread cannot
  // be started. Every successful call is matched by one Release().
  static MdnsStack& Acquire();
  static void Release();
  // Whether a stack exists (tests: none while no operation runs).
  static bool Exists();
  // Every query of the running stack asks the network again (MdnsStackCore::
  // Refresh); false when no stack runs.
  static bool RefreshQueries();
  // The engine clock of stacks created from now on (tests; {} restores the
  // monotonic clock).
  static void SetEngineClockForTests(EngineClock clock);

  // The operation joins (its OnJoin hook runs under the engine lock) and its
  // queries start, or it joins queries others started; the thread is woken
  // so that a new query asks at once.
  void Start(MdnsStackHooks* op, const std::vector<StackQuery>& queries);
  // The operation leaves (its OnLeave hook runs under the engine lock);
  // nothing more is queued for it after this returns.
  void Stop(MdnsStackHooks* op);
  // Runs fn on the core under the engine lock, then wakes the thread, so
  // that what fn published or withdrew goes out on time. fn must not run a
  // reply or take an operation's lock.
  void WithCore(const std::function<void(MdnsStackCore&)>& fn);
  // Wakes the thread to look at timed replies and deadlines again.
  void Wake() { wake_.Signal(); }

  StackCounters Counters() const;
  // The links in use (tests and diagnostics).
  std::vector<MdnsLinkInfo> Links() const;

  ~MdnsStack();
  MdnsStack(const MdnsStack&) = delete;
  MdnsStack& operator=(const MdnsStack&) = delete;

 private:
  // One address family's socket; closed last.
  struct FamilySocket {
    explicit FamilySocket(platform::IpFamily family);  // leaves fd invalid and says why in failure
    ~FamilySocket() { platform::CloseSocket(fd); }
    bool usable() const { return fd != platform::kInvalidSocket; }
    platform::IpFamily family;
    platform::SocketHandle fd = platform::kInvalidSocket;
    std::string failure;
    std::uint32_t multicast_link = 0;  // the interface its multicast leaves by
    std::set<std::uint32_t> joined;    // the links whose group membership it holds
  };

  explicit MdnsStack(EngineClock clock);
  bool CheckSockets();

  void Run();
  void RunOnce();
  void ReceiveWaiting(FamilySocket& socket);
  // The link a datagram belongs to: the link of its source when that is this
  // host's own address (another program here, whose replies to this host's
  // address come in by the loopback interface), else the one it arrived on.
  std::uint32_t LinkOf(const platform::ReceivedDatagram& d) const;
  void SendDue(bool final);
  void SendToGroup(FamilySocket& socket, const std::uint8_t* data, std::size_t length, std::uint32_t link);
  // Looks at the interfaces and brings the links in line: joins and leaves
  // the group, adds, changes and removes links. Returns what it made of them.
  void Rescan();
  // Joins the group on the interface: by the family's socket, or another of
  // the family when that one holds as many memberships as a socket may.
  bool Join(FamilySocket& socket, const platform::NetInterface& n);
  bool JoinOn(FamilySocket& socket, const platform::IpAddress& group, std::uint32_t link);
  void Leave(FamilySocket& socket, std::uint32_t link);
  void SayOnce(const std::string& key, const std::string& text);
  // Says which interfaces the bound on links left out, when that changes.
  void SayLeftOut(const std::vector<std::string>& lines);

  FamilySocket v4_;
  FamilySocket v6_;
  // Throws SetupError when neither family has a socket: before anything else is made.
  bool listening_ = CheckSockets();
  // Sockets beside v4_ and v6_ that hold memberships those could not; they
  // only receive. The thread's alone, and never fewer.
  std::vector<std::unique_ptr<FamilySocket>> extra_;
  platform::WakeHandle wake_;
  std::unique_ptr<platform::InterfaceMonitor> monitor_;
  mutable std::mutex engine_lock_;  // guards core_ and the counters
  MdnsStackCore core_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};  // the thread ended on an error
  std::string failure_;              // why; written before failed_ is set
  StackCounters counters_;
  std::int64_t gather_until_ms_ = 0;  // new queries wait to ask together; 0: none
  // The thread's alone: when to look at the interfaces again (0: on a notice).
  std::int64_t rescan_at_ms_ = 0;
  std::int64_t last_scan_ms_ = 0;
  std::set<std::string> said_;              // what was said once
  std::vector<std::string> left_out_said_;  // what SayLeftOut said last
  // The thread's alone: this host's addresses and the link each is on.
  std::vector<std::pair<platform::IpAddress, std::uint32_t>> own_addresses_;
  std::unique_ptr<std::uint8_t[]> receive_buffer_;
  std::unique_ptr<tmessage> received_;
  std::unique_ptr<tmessage> sending_;
  std::thread thread_;  // last: started once everything else exists
};

}  // namespace quorvel
