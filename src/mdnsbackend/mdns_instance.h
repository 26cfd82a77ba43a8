// One operation of the built-in back-end (its DNSServiceRef): a browse,
// resolve, record query or registration. The process's one stack
// (mdns_stack.h) does the network work for every operation, reaches it
// through its hooks (mdns_stack_hooks.h) and only queues replies
// (queued_operation.h); the caller's thread runs them, so no reply ever runs
// on the stack's thread or under its engine lock.
#pragma once

#include <cstdint>
#include <functional>

#include "dnssd/dns_sd_interface.h"
#include "dnssd/queued_operation.h"
#include "dnswire/mdns_engine.h"
#include "mdnsbackend/mdns_stack_hooks.h"

namespace quorvel {

class TmDNS : public QueuedOperation, public MdnsStackHooks {
 public:
  TmDNS();
  ~TmDNS() override;

  static TmDNS* FromRef(DNSServiceRef ref) { return static_cast<TmDNS*>(QueuedOperation::FromRef(ref)); }

  // The link whose answers the operation hears; 0: every link.
  std::uint32_t fInterface = 0;
  bool Hears(std::uint32_t link) const override { return fInterface == 0 || fInterface == link; }
  void OnJoin(MdnsStack& stack) override { fStack = &stack; }

 protected:
  // Leaves the stack; the stack is given up once the operation is freed.
  std::function<void()> Leave() override;

 private:
  MdnsStack* fStack = nullptr;
};

}  // namespace quorvel
