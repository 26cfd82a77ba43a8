// What the process's one mDNS stack (mdns_stack.h) and its core
// (mdns_stack_core.h) call on an operation that joined them. The operations
// (mdns_instance.h) implement it, so the stack knows them only by it. The
// hooks run with the stack's engine lock held, on the stack's thread or on
// the thread that starts an operation, and do nothing but queue replies (or,
// for a registration, publish).
#pragma once

#include <cstdint>

#include "dnswire/mdns_engine_state.h"

namespace quorvel {

class MdnsStack;
struct MdnsLinkView;

class MdnsStackHooks {
 public:
  // Whether the operation hears answers from this link.
  virtual bool Hears(std::uint32_t link) const = 0;
  // The operation joins the stack, the one it leaves when it is released.
  virtual void OnJoin(MdnsStack& stack) = 0;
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
  // Never deleted through this interface: the operation owns its lifetime.
  ~MdnsStackHooks() = default;
};

}  // namespace quorvel
