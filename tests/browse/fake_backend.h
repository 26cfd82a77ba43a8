// A scripted DNS-SD back-end for the worker tests. It fills the slots with its
// own functions. A shared connection and every operation started without one
// get an eventfd as their socket, so the real loop waits on it; an operation
// on a connection queues its replies there. A test queues replies on an
// operation; they run inside DNSServiceProcessResult on the loop thread,
// under the lock of the connection (or operation), as a real back-end runs
// them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "startup/dns_sd.h"

namespace quorvel::testing {

enum class OpKind { kBrowse, kResolve, kQuery, kConnection };

struct FakeOp {
  OpKind kind{};
  std::uint32_t iface = 0;
  std::string name;    // browse: regtype; resolve: instance; query: full name
  std::string type;    // resolve: regtype
  std::string domain;  // browse, resolve
  std::uint16_t rrtype = 0;
  void* context = nullptr;
  DNSServiceBrowseReply browse_reply = nullptr;
  DNSServiceResolveReply resolve_reply = nullptr;
  DNSServiceQueryRecordReply query_reply = nullptr;
  int fd = -1;                   // own operations and connections only
  FakeOp* connection = nullptr;  // the connection it shares, or none
  bool released = false;         // guarded by the fake's lock and the connection's (or its own) lock
  std::recursive_mutex lock;     // the operation's own lock
  std::deque<std::function<void(FakeOp&)>> pending;  // guarded by the fake's lock
};

class FakeBackEnd {
 public:
  // Installs the fake into the slots (and marks a back-end as current).
  static FakeBackEnd& Install();
  ~FakeBackEnd();

  // Forgets every operation (all must be released by then).
  void Reset();

  using Match = std::function<bool(const FakeOp&)>;
  // Waits (bounded) until an operation matching `match` exists; null on time-out.
  FakeOp* WaitFor(const Match& match, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits (bounded) until `done` holds for the operation list.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

  std::vector<FakeOp*> Ops();
  // Operations not released, shared connections left out.
  int LiveOps();
  int LiveConnections();
  bool Released(FakeOp* op);

  // Queues a reply and makes the operation's socket readable.
  void Queue(FakeOp* op, std::function<void(FakeOp&)> reply);

  void BrowseReply(FakeOp* op, DNSServiceFlags flags, const std::string& name, const std::string& type,
                   const std::string& domain, std::uint32_t iface = 0);
  void ResolveReply(FakeOp* op, const std::string& host, std::uint8_t port_high, std::uint8_t port_low,
                    const std::vector<std::uint8_t>& txt, std::uint32_t iface = 0,
                    DNSServiceErrorType error = kDNSServiceErr_NoError);
  // Without flags, a record present carries the add flag and a goodbye none.
  // The reply names `iface`, or the interface the query was started on.
  void RecordReply(FakeOp* op, std::uint16_t rrtype, const std::vector<std::uint8_t>& rdata, std::uint32_t ttl = 120,
                   std::optional<DNSServiceFlags> flags = std::nullopt, std::uint32_t iface = 0);

  // Hooks, called outside the fake's lock on the worker's thread: an operation
  // was started / is being released (before its socket closes).
  void OnStart(std::function<void(FakeOp&)> hook);
  void OnRelease(std::function<void(FakeOp&)> hook);
  // Start results by kind; non-zero makes that start fail.
  std::atomic<DNSServiceErrorType> fail_browse{0};
  std::atomic<DNSServiceErrorType> fail_resolve{0};
  std::atomic<DNSServiceErrorType> fail_query{0};
  // Whether DNSServiceCreateConnection works; without it every operation
  // has a descriptor of its own.
  std::atomic<bool> offer_connection{true};

  // Used by the slot functions.
  DNSServiceErrorType Start(std::unique_ptr<FakeOp> op, DNSServiceRef* ref, DNSServiceFlags flags);
  DNSServiceErrorType Connect(DNSServiceRef* ref);
  std::int32_t SockFD(DNSServiceRef ref);
  DNSServiceErrorType Process(DNSServiceRef ref);
  void Release(DNSServiceRef ref);

 private:
  FakeBackEnd() = default;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<FakeOp>> ops_;
  std::function<void(FakeOp&)> on_start_;
  std::function<void(FakeOp&)> on_release_;
};

// Wire form of a name given as dotted labels ("_ipp._tcp.local").
std::vector<std::uint8_t> WireName(const std::string& dotted);

}  // namespace quorvel::testing
