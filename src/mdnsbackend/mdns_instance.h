// One operation of the built-in back-end (its DNSServiceRef): the reply
// callback and context of a browse, resolve, record query or registration,
// the replies waiting for the caller, and a descriptor that is readable while
// they wait. The process's one stack (mdns_stack.h) does the network work for
// every operation and only queues replies; the caller's thread runs them in
// ProcessResults, so no reply ever runs on the stack's thread or under its
// engine lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "dnssd/dns_sd_interface.h"
#include "dnswire/mdns_engine.h"
#include "platform/poll.h"

namespace quorvel {

// A failed set-up step of the stack: its text followed by the socket
// library's error number.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MdnsStack;
struct MdnsLinkView;

class TmDNS {
 public:
  // Throws std::system_error when no descriptor can be had.
  TmDNS();
  virtual ~TmDNS();
  TmDNS(const TmDNS&) = delete;
  TmDNS& operator=(const TmDNS&) = delete;

  // Readable while replies wait for this operation.
  int socket() const { return fReady.Fd(); }

  // Runs the waiting replies on the calling thread; always 0.
  std::int32_t ProcessResults();

  // Ends the operation: no reply runs after this returns, and the operation
  // is freed now, or, when called from one of its own replies, once that
  // reply has returned. A release from another thread waits for a reply in
  // progress.
  static void Release(TmDNS* op);

  DNSServiceRef AsRef() { return reinterpret_cast<DNSServiceRef>(this); }
  static TmDNS* FromRef(DNSServiceRef ref) { return reinterpret_cast<TmDNS*>(ref); }

  void* Context = nullptr;

  // The link whose answers the operation hears; 0: every link.
  std::uint32_t fInterface = 0;
  bool Hears(std::uint32_t link) const { return fInterface == 0 || fInterface == link; }

  // The stack's hooks. They run with the stack's engine lock held, on the
  // stack's thread or on the thread that starts an operation, and do
  // nothing but queue replies (or, for a registration, publish).
  // An answer that came or went on a link.
  virtual void OnAnswer(const Tmdnsda_struct& answer, bool add, std::uint32_t link) = 0;
  // Milliseconds until a reply falls due by time alone (0: now), or -1.
  virtual std::int64_t MsUntilTimedReply(std::int64_t /*now_ms*/) { return -1; }
  virtual void OnTimedReply(std::int64_t /*now_ms*/) {}
  // A link came, its addresses changed, or it is about to go (its engine is
  // freed when this returns).
  virtual void OnLinkUp(const MdnsLinkView& /*link*/) {}
  virtual void OnLinkChanged(const MdnsLinkView& /*link*/) {}
  virtual void OnLinkDown(const MdnsLinkView& /*link*/) {}
  // The operation leaves the stack: the last moment at which it may touch
  // an engine (a registration takes its records back here).
  virtual void OnLeave() {}

 protected:
  // Runs on the caller's thread at the end of every ProcessResults, after the
  // waiting replies, with the operation's lock held and no engine lock; it
  // may run replies itself.
  virtual void AfterReplies() {}

  // Queues a reply for the caller's next ProcessResults.
  void Queue(std::function<void()> reply);

 private:
  friend class MdnsStack;

  // Held while replies run, so that a release from another thread waits for
  // them; recursive, so that a reply can release its own operation.
  std::recursive_mutex fCritical;
  bool fReleased = false;  // under fCritical
  int fDelivering = 0;     // under fCritical: ProcessResults calls in progress
  MdnsStack* fStack = nullptr;

  std::mutex fQueueLock;  // the stack's thread queues, the caller's thread takes
  std::vector<std::function<void()>> fReplies;
  platform::WakeHandle fReady;
};

// Milliseconds on the monotonic clock that timed replies use.
std::int64_t MonotonicMs();

}  // namespace quorvel
