// The part of the process's one mDNS stack that needs no socket and no
// thread: the engine, and which operations asked for which name and type.
// The engine keeps one query per name and type; the core fans each of its
// answers and removals out to every operation that asked, hands a joining
// operation what is already cached, and drops the engine's query with the
// last operation that wanted it. Not thread-safe: the owner calls everything
// under its engine lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dnswire/dns_message.h"
#include "dnswire/mdns_engine.h"

namespace quorvel {

class TmDNS;

struct StackQuery {
  std::string name;  // name text form, final dot included
  std::uint16_t type;
};

class MdnsStackCore {
 public:
  // The engine reads `clock` (null: the wall clock); the stack gives it a
  // monotonic one, tests a hand-moved one.
  explicit MdnsStackCore(EngineClock clock = {});
  ~MdnsStackCore();
  MdnsStackCore(const MdnsStackCore&) = delete;
  MdnsStackCore& operator=(const MdnsStackCore&) = delete;

  // The operation's queries start, or it joins queries others started.
  void Add(TmDNS* op, const std::vector<StackQuery>& queries);
  // The operation leaves every query it joined; no hook of it runs afterwards.
  void Remove(TmDNS* op);

  void Receive(tmessage* m, std::uint32_t ip, std::uint16_t port);
  // One datagram that is due, as engine_next_packet.
  std::int32_t NextPacket(tmessage* m, std::uint32_t* ip, std::uint16_t* port);
  // Milliseconds until the engine or a timed reply needs the stack (0: now),
  // rounded up, so that a wait never ends just before its deadline.
  std::int64_t MsUntilDue(std::int64_t now_ms);
  // Queues the timed replies that are due.
  void DeliverTimed(std::int64_t now_ms);

  pmdnsd_struct engine() const { return engine_; }
  std::size_t operations() const { return ops_.size(); }
  std::size_t engine_queries() const { return listeners_.size(); }

 private:
  struct Listeners {
    StackQuery query;
    std::vector<TmDNS*> ops;
  };
  using Key = std::pair<std::string, std::uint16_t>;

  void AskForNewTypes(const tmessage& m);
  static std::int32_t FanOut(Pmdnsda answer, void* listeners, std::int32_t add);
  static std::int32_t HandTo(Pmdnsda answer, void* op, std::int32_t add);

  pmdnsd_struct engine_;
  std::map<Key, std::unique_ptr<Listeners>> listeners_;
  std::map<TmDNS*, std::vector<Listeners*>> ops_;
};

}  // namespace quorvel
