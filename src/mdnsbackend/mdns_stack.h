// The process's one multicast DNS stack: one UDP socket joined to the group,
// one engine with its cache, and one thread that waits on the socket and the
// engine's next deadline together, reads and checks each datagram once,
// feeds the engine and sends what is due. Every operation of the built-in
// back-end shares it; the first operation creates it and the last one's
// release ends it, so no socket and no thread exist while nothing runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dnswire/dns_message.h"
#include "mdnsbackend/mdns_stack_core.h"
#include "mdnsbackend/response_source_filter.h"
#include "platform/net.h"
#include "platform/poll.h"

namespace quorvel {

class TmDNS;

// What the receive path has seen, for tests and benchmarks.
struct StackCounters {
  std::uint64_t received = 0;   // datagrams read from the socket
  std::uint64_t malformed = 0;  // without a header, or cut short by a fault
  std::uint64_t refused = 0;    // empty, oversized, or from a source not believed
};

class MdnsStack {
 public:
  // The process's stack, created on the first call. Throws SetupError (the
  // failed step's text and error number) when the socket cannot be set up,
  // std::system_error when the thread cannot be started. Every successful
  // call is matched by one Release().
  static MdnsStack& Acquire();
  static void Release();
  // Whether a stack exists (tests: none while no operation runs).
  static bool Exists();
  // The engine clock of stacks created from now on (tests; {} restores the
  // monotonic clock).
  static void SetEngineClockForTests(EngineClock clock);

  // The operation's queries start (or it joins them); the thread is woken
  // so that a new query asks at once.
  void Start(TmDNS* op, const std::vector<StackQuery>& queries);
  // The operation leaves (its OnLeave hook runs under the engine lock);
  // nothing more is queued for it after this returns.
  void Stop(TmDNS* op);
  // Runs fn on the engine under the engine lock, then wakes the thread, so
  // that what fn published or withdrew goes out on time. fn must not run a
  // reply or take an operation's lock.
  void WithEngine(const std::function<void(pmdnsd_struct)>& fn);
  // Wakes the thread to look at timed replies and deadlines again.
  void Wake() { wake_.Signal(); }

  StackCounters Counters() const;

  ~MdnsStack();
  MdnsStack(const MdnsStack&) = delete;
  MdnsStack& operator=(const MdnsStack&) = delete;

 private:
  explicit MdnsStack(EngineClock clock);

  void Run();
  void ReceiveWaiting();
  void SendDue(bool final);

  // Socket first: set up before anything else, closed last.
  struct Socket {
    Socket();  // throws SetupError; leaves nothing open then
    ~Socket() { platform::CloseSocket(fd); }
    platform::SocketHandle fd = platform::kInvalidSocket;
  } socket_;
  platform::WakeHandle wake_;
  mutable std::mutex engine_lock_;  // guards core_ and the counters
  MdnsStackCore core_;
  std::atomic<bool> stopping_{false};
  ResponseSourceFilter sources_;  // the thread's alone
  StackCounters counters_;
  std::int64_t gather_until_ms_ = 0;  // new queries wait to ask together; 0: none
  std::unique_ptr<std::uint8_t[]> receive_buffer_;
  std::unique_ptr<tmessage> received_;
  std::unique_ptr<tmessage> sending_;
  std::thread thread_;  // last: started once everything else exists
};

}  // namespace quorvel
