// One operation of the built-in back-end (its DNSServiceRef): a browse,
// resolve, record query or registration. The process's one stack
// (mdns_stack.h) does the network work for every operation and only queues
// replies (queued_operation.h); the caller's thread runs them, so no reply
// ever runs on the stack's thread or under its engine lock.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "dnssd/dns_sd_interface.h"
#include "dnssd/queued_operation.h"
#include "dnswire/mdns_engine.h"

namespace quorvel {

// A failed set-up step of the stack: its text followed by the socket
// library's error number.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MdnsStack;
struct MdnsLinkView;

class TmDNS : public QueuedOperation {
 public:
  TmDNS();
  ~TmDNS() override;

  static TmDNS* FromRef(DNSServiceRef ref) { return static_cast<TmDNS*>(QueuedOperation::FromRef(ref)); }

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
  // Leaves the stack; the stack is given up once the operation is freed.
  std::function<void()> Leave() override;

 private:
  friend class MdnsStack;
  MdnsStack* fStack = nullptr;
};

}  // namespace quorvel
