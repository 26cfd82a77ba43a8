// The part of the process's one mDNS stack that needs no socket and no
// thread: one engine per link (RFC 6762 section 14: each interface keeps its
// own cache and answers for itself), and which operations asked for which
// name and type. Each link's engine keeps one query per name and type; the
// core fans each of its answers and removals out to every operation that
// asked, with the link it was heard on, hands a joining operation what is
// already cached, and drops the queries with the last operation that wanted
// them. A link that comes starts every query; a link that goes takes what
// was heard only there with it. Not thread-safe: the owner calls everything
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
#include "mdnsbackend/mdns_link.h"
#include "mdnsbackend/mdns_stack_hooks.h"

namespace quorvel {

struct StackQuery {
  std::string name;  // name text form, final dot included
  std::uint16_t type;
};

// A link as an operation's hooks see it: valid during the hook only.
struct MdnsLinkView {
  const MdnsLinkInfo& info;
  pmdnsd_struct engine;
};

class MdnsStackCore {
 public:
  // The engines read `clock`, which is required; the stack gives them a
  // monotonic one, tests a hand-moved one. With unicast_first a query's very
  // first question asks for a unicast reply (RFC 6762 section 5.4).
  explicit MdnsStackCore(EngineClock clock, bool unicast_first = false);
  ~MdnsStackCore();
  MdnsStackCore(const MdnsStackCore&) = delete;
  MdnsStackCore& operator=(const MdnsStackCore&) = delete;

  // A link comes: every query starts on it and the operations hear of it.
  void AddLink(const MdnsLinkInfo& info);
  // Its addresses or families changed: its queries ask again.
  void UpdateLink(const MdnsLinkInfo& info);
  // The user asks the network again: every query on every link asks anew, no
  // sooner than a second after its last question.
  void Refresh();
  // A link goes: what was heard there leaves, reported as removals.
  void RemoveLink(std::uint32_t index);
  const MdnsLinkInfo* Link(std::uint32_t index) const;
  std::vector<std::uint32_t> LinkIndexes() const;
  // The engine of one link, or null (tests).
  pmdnsd_struct Engine(std::uint32_t index) const;

  // The operation's queries start, or it joins queries others started.
  void Add(MdnsStackHooks* op, const std::vector<StackQuery>& queries);
  // The operation leaves every query it joined; no hook of it runs afterwards.
  void Remove(MdnsStackHooks* op);
  // Runs fn for every link, in order of index.
  template <typename Fn>
  void ForEachLink(Fn&& fn) {
    for (auto& [index, link] : links_) fn(MdnsLinkView{link->info, link->engine});
  }

  // A datagram that arrived on a link (believed already).
  void Receive(std::uint32_t link, tmessage* m, const MdnsPeer& from);
  // One datagram that is due on some link, as engine_next_packet; *link
  // names the link it goes out on. The links take turns.
  std::int32_t NextPacket(tmessage* m, std::uint32_t* link, MdnsPeer* to);
  // Milliseconds until an engine or a timed reply needs the stack (0: now),
  // rounded up, so that a wait never ends just before its deadline.
  std::int64_t MsUntilDue(std::int64_t now_ms);
  // Queues the timed replies that are due.
  void DeliverTimed(std::int64_t now_ms);
  // Every engine queues its goodbyes (the stack ends).
  void Shutdown();

  std::size_t operations() const { return ops_.size(); }
  std::size_t engine_queries() const { return listeners_.size(); }

 private:
  struct Listeners;
  // The argument of one engine query's callback: who listens, on which link.
  struct LinkQuery {
    Listeners* listeners;
    std::uint32_t link;
  };
  struct Listeners {
    StackQuery query;
    std::vector<MdnsStackHooks*> ops;
    std::map<std::uint32_t, std::unique_ptr<LinkQuery>> on_link;
  };
  struct LinkState {
    MdnsLinkInfo info;
    pmdnsd_struct engine = nullptr;
  };
  using Key = std::pair<std::string, std::uint16_t>;  // the name folded to lower case, the type
  static Key KeyOf(const std::string& name, std::uint16_t type);

  void StartOn(LinkState& link, Listeners& l);
  static std::int32_t FanOut(Pmdnsda answer, void* link_query, std::int32_t add);
  static bool OnLinkAsker(void* link, const MdnsPeer& asker);
  static bool HostHolds(void* core, const tresource& heard);

  EngineClock clock_;
  bool unicast_first_;
  std::map<std::uint32_t, std::unique_ptr<LinkState>> links_;
  std::uint32_t last_sender_ = 0;  // the link that sent last: the next one goes first
  std::map<Key, std::unique_ptr<Listeners>> listeners_;
  std::map<MdnsStackHooks*, std::vector<Listeners*>> ops_;
};

}  // namespace quorvel
