/*
 * Keeps two maps in step: links_ holds one engine per network link, listeners_ one entry per
 * folded name and type with the operations that asked for it. Add and AddLink pair the two through
 * StartOn, and an engine's answers come back through FanOut, which passes them to the operations.
 * ops_ records which entries an operation joined, so that Remove can undo Add. Receive takes
 * datagrams in, NextPacket gives them out, and MsUntilDue tells when NextPacket or DeliverTimed
 * may have work again.
 */
#include "mdnsbackend/mdns_stack_core.h"

#include <algorithm>
#include <limits>
#include <new>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/mdns_publish.h"

namespace quorvel {

namespace {

constexpr std::int32_t kEngineClass = dns::kClassIN;
constexpr std::int32_t kEngineFrame = 1000;
constexpr std::int64_t kMaxMs = std::numeric_limits<std::int32_t>::max();

// The engine's wake-up in whole milliseconds, rounded up.
std::int64_t WakeupMs(const timeval* t) {
  // No time at all, or one with negative seconds, counts as due now.
  if (t == nullptr || t->tv_sec < 0) return 0;
  // Capped before the multiplication, so that the product below stays within 32 bits even where
  // tv_sec is that narrow.
  if (t->tv_sec >= kMaxMs / 1000) return kMaxMs;
  // 1 s and 1 us give 1000 + (1 + 999) / 1000 = 1001 ms; rounding down would wake the caller just
  // too early.
  const std::int64_t ms = t->tv_sec * 1000 + (std::max(t->tv_usec, 0) + 999) / 1000;
  return std::min(ms, kMaxMs);
}

// A joining operation is handed what one link has cached.
struct HandOver {
  MdnsStackHooks* op;
  std::uint32_t link;
  static std::int32_t To(Pmdnsda answer, void* self, std::int32_t add) {
    const auto* h = static_cast<HandOver*>(self);
    if (answer != nullptr) h->op->OnAnswer(*answer, add != 0, h->link);
    return 0;
  }
};

}  // namespace

// Operations that ask for one name in different case share one query, as the
// engines match names without regard to case (RFC 6762 section 16).
MdnsStackCore::Key MdnsStackCore::KeyOf(const std::string& name, std::uint16_t type) {
  return Key{dns_name::FoldedName(name), type};
}

MdnsStackCore::MdnsStackCore(EngineClock clock, bool unicast_first) : clock_(clock), unicast_first_(unicast_first) {}

MdnsStackCore::~MdnsStackCore() {
  // LinkState holds its engine as a raw pointer, so each engine is freed by hand here and in
  // RemoveLink.
  for (auto& [index, link] : links_) engine_free(link->engine);
}

void MdnsStackCore::AddLink(const MdnsLinkInfo& info) {
  // AddLink and UpdateLink hand over to each other, but each only when the map says the other
  // applies, so the calls cannot go round.
  if (links_.count(info.index) != 0) return UpdateLink(info);
  auto link = std::make_unique<LinkState>();
  link->info = info;
  link->engine = engine_new(kEngineClass, kEngineFrame, clock_);
  if (link->engine == nullptr) throw std::bad_alloc();
  link->engine->unicast_first = unicast_first_;
  // The engine keeps the address of the LinkState itself, which stays the same when the unique_ptr
  // moves into links_ below.
  engine_set_on_link(link->engine, EngineOnLink{&OnLinkAsker, link.get()});
  link->engine->host_records = EngineHostRecords{&HostHolds, this};
  LinkState& added = *link;
  links_.emplace(info.index, std::move(link));
  // The queries start before OnLinkUp runs, and the link is already in links_, so a hook that
  // looks it up finds it.
  for (auto& [key, listeners] : listeners_) StartOn(added, *listeners);
  for (auto& [op, joined] : ops_) op->OnLinkUp(MdnsLinkView{added.info, added.engine});
}

void MdnsStackCore::UpdateLink(const MdnsLinkInfo& info) {
  const auto it = links_.find(info.index);
  if (it == links_.end()) return AddLink(info);
  LinkState& link = *it->second;
  link.info = info;
  engine_requery(link.engine);
  for (auto& [op, joined] : ops_) op->OnLinkChanged(MdnsLinkView{link.info, link.engine});
}

void MdnsStackCore::Refresh() {
  for (auto& [index, link] : links_) engine_refresh(link->engine);
}

void MdnsStackCore::RemoveLink(std::uint32_t index) {
  const auto it = links_.find(index);
  if (it == links_.end()) return;
  LinkState& link = *it->second;
  // The order matters: the hooks still need a live engine, and forgetting the cache reports
  // removals through FanOut, which reads the LinkQuery objects in on_link. Those go only once the
  // engine is freed.
  for (auto& [op, joined] : ops_) op->OnLinkDown(MdnsLinkView{link.info, link.engine});
  engine_forget_cache(link.engine);
  engine_free(link.engine);
  for (auto& [key, listeners] : listeners_) listeners->on_link.erase(index);
  links_.erase(it);
}

const MdnsLinkInfo* MdnsStackCore::Link(std::uint32_t index) const {
  const auto it = links_.find(index);
  return it == links_.end() ? nullptr : &it->second->info;
}

std::vector<std::uint32_t> MdnsStackCore::LinkIndexes() const {
  std::vector<std::uint32_t> out;
  for (const auto& [index, link] : links_) out.push_back(index);
  return out;
}

pmdnsd_struct MdnsStackCore::Engine(std::uint32_t index) const {
  const auto it = links_.find(index);
  return it == links_.end() ? nullptr : it->second->engine;
}

void MdnsStackCore::StartOn(LinkState& link, Listeners& l) {
  // The engine gets a raw pointer to this argument, and the hand-over below may already use it.
  // Storing it in on_link moves the ownership, not the object, so the pointer stays good until the
  // entry is erased.
  auto arg = std::make_unique<LinkQuery>(LinkQuery{&l, link.info.index});
  engine_query(link.engine, l.query.name.c_str(), l.query.type, &FanOut, arg.get());
  // What is cached is handed over at once; the question follows.
  engine_hand_over_now(link.engine, l.query.name.c_str(), l.query.type);
  l.on_link[link.info.index] = std::move(arg);
}

void MdnsStackCore::Add(MdnsStackHooks* op, const std::vector<StackQuery>& queries) {
  // This makes an entry even when queries is empty, so such an operation still gets the link hooks
  // and timed replies.
  std::vector<Listeners*>& joined = ops_[op];
  for (const StackQuery& q : queries) {
    auto& slot = listeners_[KeyOf(q.name, q.type)];
    const bool first = slot == nullptr;
    if (first) slot = std::make_unique<Listeners>(Listeners{q, {}, {}});
    // An operation that asks for Foo.local. and foo.local. with one type joins once. Otherwise it
    // would hear each answer twice, and Remove would visit an entry it had already erased.
    if (std::find(slot->ops.begin(), slot->ops.end(), op) != slot->ops.end()) continue;
    slot->ops.push_back(op);
    joined.push_back(slot.get());
    for (auto& [index, link] : links_) {
      if (first) {
        StartOn(*link, *slot);
      } else {
        // The query already runs, so the cached answers go to the newcomer alone; the earlier
        // listeners have had them.
        HandOver to{op, index};
        engine_hand_over(link->engine, q.name.c_str(), q.type, &HandOver::To, &to);
      }
    }
  }
}

void MdnsStackCore::Remove(MdnsStackHooks* op) {
  const auto it = ops_.find(op);
  if (it == ops_.end()) return;
  for (Listeners* l : it->second) {
    std::erase(l->ops, op);
    if (!l->ops.empty()) continue;
    // The engines drop the query first, because erasing the entry destroys the LinkQuery objects
    // their callbacks point to.
    for (auto& [index, link] : links_)
      engine_query(link->engine, l->query.name.c_str(), l->query.type, nullptr, nullptr);
    listeners_.erase(KeyOf(l->query.name, l->query.type));
  }
  ops_.erase(it);
}

std::int32_t MdnsStackCore::FanOut(Pmdnsda answer, void* link_query, std::int32_t add) {
  if (answer == nullptr) return 0;
  const auto* lq = static_cast<LinkQuery*>(link_query);
  // The list is walked in place, so a hook must not add or remove operations from here.
  for (MdnsStackHooks* op : lq->listeners->ops)
    if (op->Hears(lq->link)) op->OnAnswer(*answer, add != 0, lq->link);
  return 0;
}

bool MdnsStackCore::OnLinkAsker(void* link, const MdnsPeer& asker) {
  return OnLink(static_cast<LinkState*>(link)->info, asker);
}

bool MdnsStackCore::HostHolds(void* core, const tresource& heard) {
  // The record may be held by the engine of another link than the one that asks, so every engine
  // is tried.
  for (const auto& [index, link] : static_cast<MdnsStackCore*>(core)->links_)
    if (engine_holds(link->engine, heard)) return true;
  return false;
}

void MdnsStackCore::Receive(std::uint32_t link, tmessage* m, const MdnsPeer& from) {
  const auto it = links_.find(link);
  if (it == links_.end()) return;
  engine_receive(it->second->engine, m, from);
}

std::int32_t MdnsStackCore::NextPacket(tmessage* m, std::uint32_t* link, MdnsPeer* to) {
  // With links 1, 3 and 7 and link 3 the last sender, the turn goes 7, 1, 3. This works even if
  // link 3 has gone since, as upper_bound needs only its number.
  auto it = links_.upper_bound(last_sender_);
  for (std::size_t n = 0; n < links_.size(); ++n, ++it) {
    // Reached only when there is at least one link, so begin() can be dereferenced.
    if (it == links_.end()) it = links_.begin();
    const std::int32_t count = engine_next_packet(it->second->engine, m, to);
    if (count > 0) {
      last_sender_ = it->first;
      if (link != nullptr) *link = it->first;
      return count;
    }
  }
  return 0;
}

std::int64_t MdnsStackCore::MsUntilDue(std::int64_t now_ms) {
  // The answer when nothing is due: about 24.8 days, which still fits a 32-bit wait.
  std::int64_t ms = kMaxMs;
  for (auto& [index, link] : links_) ms = std::min(ms, WakeupMs(engine_next_wakeup(link->engine)));
  for (const auto& [op, joined] : ops_) {
    const std::int64_t timed = op->MsUntilTimedReply(now_ms);
    if (timed >= 0) ms = std::min(ms, timed);
  }
  return ms;
}

void MdnsStackCore::DeliverTimed(std::int64_t now_ms) {
  for (const auto& [op, joined] : ops_) {
    // Negative means no timed reply and positive means not yet, so only an exact 0 is delivered.
    if (op->MsUntilTimedReply(now_ms) == 0) op->OnTimedReply(now_ms);
  }
}

void MdnsStackCore::Shutdown() {
  for (auto& [index, link] : links_) engine_shutdown(link->engine);
}

}  // namespace quorvel
