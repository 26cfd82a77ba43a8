#include "dnswire/mdns_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/mdns_records.h"

namespace quorvel::cache {
namespace {

using dns::kTypeA;
using dns::kTypeAAAA;
using dns::kTypeANY;
using dns::kTypePTR;
using dns::kTypeSRV;
using records::now_sec;
using records::now_us;

constexpr std::int64_t kSweepInterval = 86400;
constexpr std::int64_t kOneSecondUs = 1000000;
// A full cache makes room for this share of its records at once, so that a
// flood does not pay a walk of the whole cache for every record.
constexpr std::size_t kEvictionShare = 16;

// From `e` onwards, the next entry of name and type (type 255 matches all).
tcacheentry* from(tcacheentry* e, std::uint32_t hash, const char* name, std::int32_t type) {
  for (; e; e = e->next.get())
    if (e->hash == hash && (type == kTypeANY || e->rr._type == type) && dns_name::SameName(e->rr.name, name)) return e;
  return nullptr;
}

// Per bucket, two bits for each name and type cached in it, so that a look-up
// for a name and type that is not cached walks nothing.
struct NameBits {
  int word, bit;
};
std::array<NameBits, 2> name_bits(std::uint32_t hash, std::uint16_t type) {
  const std::uint64_t mixed = (std::uint64_t{type} << 32 | hash) * 0x9E3779B97F4A7C15ull;
  const auto first = static_cast<int>(mixed >> 56), second = static_cast<int>((mixed >> 48) & 255);
  return {NameBits{first >> 6, first & 63}, NameBits{second >> 6, second & 63}};
}

void mark_name(std::uint64_t (&names)[kNameFilterWords], const tcacheentry& e) {
  for (const NameBits& b : name_bits(e.hash, e.rr._type)) names[b.word] |= std::uint64_t{1} << b.bit;
}

bool may_hold(const pmdnsd_struct d, std::uint32_t hash, std::int32_t type) {
  if (type == kTypeANY) return true;
  const std::uint64_t(&names)[kNameFilterWords] = d->cache_names[hash % kCacheBuckets];
  for (const NameBits& b : name_bits(hash, static_cast<std::uint16_t>(type)))
    if (!(names[b.word] >> b.bit & 1)) return false;
  return true;
}

void deliver(pmdnsd_struct d, tcacheentry* e, std::int32_t add) {
  PQuery q = e->q;
  if (!q || q->dropped) return;
  if (records::has_expired(now_sec(d), e->rr.ttl)) e->rr.ttl = 0;
  if (q->Answer(&e->rr, q->arg, add) == -1) drop_query(d, q);
}

std::unique_ptr<tcacheentry> make_entry(const tresource& r, std::uint32_t hash) {
  const char* target = records::target_of(r);
  const std::size_t name_len = std::strlen(r.name) + 1;
  const std::size_t target_len = target ? std::strlen(target) + 1 : 0;
  auto e = std::make_unique<tcacheentry>();
  e->store = std::make_unique_for_overwrite<char[]>(name_len + target_len + r.rdlength);
  char* p = e->store.get();
  std::memcpy(p, r.name, name_len);
  e->rr.name = p;
  p += name_len;
  if (target) {
    std::memcpy(p, target, target_len);
    e->rr.rdname = p;
    p += target_len;
  }
  if (r.rdlength) std::memcpy(p, r.rdata, r.rdlength);
  e->rr.rdata = reinterpret_cast<const std::uint8_t*>(p);
  e->rr.rdlen = r.rdlength;
  e->rr._type = r._type;
  e->hash = hash;
  if (r._type == kTypeA) e->rr.ip = r.known.a.ip;
  if (r._type == kTypeAAAA) std::memcpy(e->rr.ipv6, r.known.aaaa.ipv6, sizeof e->rr.ipv6);
  if (r._type == kTypeSRV) e->rr.srv = TSRV{r.known.srv.priority, r.known.srv.weight, r.known.srv.port};
  return e;
}

// Marks the bucket to be looked at and removes what has expired in it.
void expire_marked(pmdnsd_struct d, int bucket) {
  d->cache_soonest[bucket] = 0;
  expire_bucket(d, bucket);
}

// RFC 6762 section 10.2: a record with the cache-flush bit replaces the set
// of its name and type. What was heard within the last second belongs to the
// same announcement (a host with two addresses sends both) and stays; a
// record with the same data is refreshed, not removed and added again.
void cache_flush(pmdnsd_struct d, std::uint32_t hash, const tresource& r) {
  bool any = false;
  for (tcacheentry* e = first(d, hash, r.name, r._type); e; e = next(e, r._type)) {
    if (engine_same_data(r, e->rr) || now_us(d) - e->heard_us <= kOneSecondUs) continue;
    e->rr.ttl = 0;
    any = true;
  }
  if (any) expire_marked(d, static_cast<int>(hash % kCacheBuckets));
}

// RFC 6762 section 10.1: a goodbye removes the record one second later, so
// that a host that says goodbye and comes straight back is never lost.
void goodbye(pmdnsd_struct d, std::uint32_t hash, const tresource& r) {
  const std::uint32_t at = records::deadline(now_sec(d) + 1);
  const int bucket = static_cast<int>(hash % kCacheBuckets);
  for (tcacheentry* e = first(d, hash, r.name, r._type); e; e = next(e, r._type)) {
    if (!engine_same_data(r, e->rr) || e->rr.ttl <= at) continue;
    e->rr.ttl = at;
    d->cache_soonest[bucket] = std::min(d->cache_soonest[bucket], at);
    d->goodbye_removals.emplace_back(at, bucket);
  }
}

// The sender as a cache entry keeps it: its port says nothing of who it is.
MdnsPeer sender_of(const MdnsPeer& from) {
  MdnsPeer who = from;
  who.port = 0;
  return who;
}

bool refresh(pmdnsd_struct d, std::uint32_t hash, const tresource& r, const MdnsPeer& from) {
  tcacheentry* e = first(d, hash, r.name, r._type);
  while (e && !engine_same_data(r, e->rr)) e = next(e, r._type);
  if (!e) return false;
  e->rr.ttl = records::expiry_when_refreshed(now_sec(d), r.ttl);
  e->heard_us = now_us(d);
  e->sender = sender_of(from);
  e->q = find_query(d, hash, r.name, r._type);
  if (e->q) deliver(d, e, 1);
  return true;
}

bool holds(pmdnsd_struct d, const char* name, std::int32_t type) {
  return first(d, engine_hash(name), name, type) != nullptr;
}

// Whether a pointer's target is known: an instance whose SRV is cached, or a
// service type with an instance cached.
bool target_known(pmdnsd_struct d, const char* target) {
  return target && (holds(d, target, kTypeSRV) || holds(d, target, kTypePTR));
}

// The first SRV of an instance, or the first PTR of a service type, marks the
// pointers to it: the type's PTR to the instance, the meta-query's PTR to
// the type. Later records of the name find them marked already.
void mark_pointers_to(pmdnsd_struct d, const char* name, std::uint16_t type) {
  std::string owner;
  if (type == kTypeSRV) owner = dns_name::ParentName(name);
  if (type == kTypePTR) owner = dns_name::ServiceTypeQueryFor(name);
  if (owner.empty()) return;
  for (tcacheentry* e = first(d, engine_hash(owner.c_str()), owner.c_str(), kTypePTR); e; e = next(e, kTypePTR))
    if (!e->target_heard && dns_name::SameName(e->rr.rdname, name)) e->target_heard = true;
}

// What a full cache keeps longest (RFC 6762 leaves the choice to the cache).
// A flood of pointers to nothing, or of records nobody asks about, must not
// push out a service the user is looking at.
enum class Keep : std::uint8_t {
  kUnfollowed,  // no operation follows it
  kIncomplete,  // a followed PTR whose target was never heard of
  kFollowed,    // followed, and part of what answered an operation
};

Keep keep_of(const tcacheentry& e) {
  if (!e.q || e.q->dropped) return Keep::kUnfollowed;
  if (e.rr._type == kTypePTR && !e.target_heard) return Keep::kIncomplete;
  return Keep::kFollowed;
}

using SenderKey = std::pair<MdnsPeer::Kind, std::array<std::uint8_t, 16>>;

// Makes room in a full cache: the least kept go first (see Keep); among
// equals, the records of the senders that hold the most, so that one host's
// flood costs that host's records; then those nearest their expiry. A query
// is told of every record it loses, as if the record had expired.
void make_room(pmdnsd_struct d) {
  std::map<SenderKey, std::size_t> held;
  for (const std::unique_ptr<tcacheentry>& head : d->cache)
    for (const tcacheentry* e = head.get(); e; e = e->next.get()) ++held[{e->sender.kind, e->sender.address}];
  struct candidate {
    Keep keep;
    std::size_t sender_holds;
    std::uint32_t expiry;
    int bucket;
    tcacheentry* entry;
  };
  std::vector<candidate> all;
  all.reserve(d->cache_count);
  for (int b = 0; b < kCacheBuckets; ++b)
    for (tcacheentry* e = d->cache[b].get(); e; e = e->next.get())
      all.push_back({keep_of(*e), held[{e->sender.kind, e->sender.address}], e->rr.ttl, b, e});
  const std::size_t batch = std::min(all.size(), std::max<std::size_t>(1, d->cache_limit / kEvictionShare));
  const auto first_out = [](const candidate& x, const candidate& y) {
    return std::tie(x.keep, y.sender_holds, x.expiry) < std::tie(y.keep, x.sender_holds, y.expiry);
  };
  std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(batch) - 1, all.end(), first_out);
  for (std::size_t i = 0; i < batch; ++i) {
    all[i].entry->rr.ttl = 0;
    d->cache_soonest[all[i].bucket] = 0;
  }
  // Marked first, removed after: a removal's callback may change the cache.
  for (std::size_t i = 0; i < batch; ++i) expire_bucket(d, all[i].bucket);
}

void insert_new(pmdnsd_struct d, std::uint32_t hash, const tresource& r, const MdnsPeer& from) {
  if (d->cache_count >= d->cache_limit) make_room(d);
  const bool first_of_name = first(d, hash, r.name, r._type) == nullptr;
  std::unique_ptr<tcacheentry> e = make_entry(r, hash);
  e->rr.ttl = records::expiry_when_first_heard(now_sec(d), r.ttl);
  e->heard_us = now_us(d);
  e->sender = sender_of(from);
  if (r._type == kTypePTR) e->target_heard = target_known(d, e->rr.rdname);
  e->q = find_query(d, hash, r.name, r._type);
  const int bucket = static_cast<int>(hash % kCacheBuckets);
  mark_name(d->cache_names[bucket], *e);
  d->cache_soonest[bucket] = d->cache[bucket] ? std::min(d->cache_soonest[bucket], e->rr.ttl) : e->rr.ttl;
  std::unique_ptr<tcacheentry>& head = d->cache[bucket];
  e->next = std::move(head);
  head = std::move(e);
  ++d->cache_count;
  if (first_of_name) mark_pointers_to(d, head->rr.name, head->rr._type);
  if (head->q) deliver(d, head.get(), 1);
}

bool usable(const tresource& r) { return r.name && (r.rdlength == 0 || r.rdata); }

}  // namespace

tcacheentry* first(pmdnsd_struct d, std::uint32_t hash, const char* name, std::int32_t type) {
  if (!may_hold(d, hash, type)) return nullptr;
  return from(d->cache[hash % kCacheBuckets].get(), hash, name, type);
}

tcacheentry* next(tcacheentry* e, std::int32_t type) { return from(e->next.get(), e->hash, e->rr.name, type); }

PQuery find_query(pmdnsd_struct d, std::uint32_t hash, const char* name, std::int32_t type) {
  for (PQuery q = d->queries[hash % kQueryBuckets].get(); q; q = q->next.get())
    if (q->_type == type && records::same_name(q->hash, q->name.c_str(), hash, name)) return q;
  return nullptr;
}

PQuery add_query(pmdnsd_struct d, std::uint32_t hash, const char* name, std::int32_t type) {
  auto created = std::make_unique<TQUERY>();
  created->name = name;
  created->_type = type;
  created->hash = hash;
  PQuery q = created.get();
  std::unique_ptr<TQUERY>& head = d->queries[hash % kQueryBuckets];
  created->next = std::move(head);
  head = std::move(created);
  q->list = d->qlist;
  d->qlist = q;
  for (tcacheentry* e = first(d, hash, name, type); e; e = next(e, type)) e->q = q;
  return q;
}

void drop_query(pmdnsd_struct d, PQuery q) {
  if (q->dropped) return;
  q->dropped = true;
  // Only entries serving this query forget it; another query's entries stay attached.
  for (tcacheentry* e = first(d, q->hash, q->name.c_str(), q->_type); e; e = next(e, q->_type))
    if (e->q == q) e->q = nullptr;
  for (PQuery* link = &d->qlist; *link; link = &(*link)->list)
    if (*link == q) {
      *link = q->list;  // q keeps its own `list` so a walk standing on it can go on
      break;
    }
  for (std::unique_ptr<TQUERY>* link = &d->queries[q->hash % kQueryBuckets]; *link; link = &(*link)->next)
    if (link->get() == q) {
      std::unique_ptr<TQUERY> owned = std::move(*link);
      *link = std::move(owned->next);
      d->dropped.push_back(std::move(owned));
      break;
    }
}

PQuery live_from(PQuery q) {
  while (q && q->dropped) q = q->list;
  return q;
}

void insert_record(pmdnsd_struct d, const tresource& r, const MdnsPeer& from) {
  if (!usable(r)) return;
  const std::uint32_t hash = engine_hash(r.name);
  if (r._class == dns::WithCacheFlush(static_cast<std::uint16_t>(d->_class))) cache_flush(d, hash, r);
  if (r.ttl == 0) return goodbye(d, hash, r);
  if (refresh(d, hash, r, from)) return;
  insert_new(d, hash, r, from);
}

void expire_bucket(pmdnsd_struct d, int bucket) {
  const std::int64_t now = now_sec(d);
  if (d->cache_soonest[bucket] > now) return;
  std::uint32_t soonest = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t names[kNameFilterWords] = {};
  std::unique_ptr<tcacheentry>* link = &d->cache[bucket];
  while (*link) {
    tcacheentry* e = link->get();
    if (!records::has_expired(now, e->rr.ttl)) {
      soonest = std::min(soonest, e->rr.ttl);
      mark_name(names, *e);
      link = &e->next;
      continue;
    }
    std::unique_ptr<tcacheentry> gone = std::move(*link);
    *link = std::move(gone->next);
    --d->cache_count;
    gone->rr.ttl = 0;
    deliver(d, gone.get(), 0);
  }
  // Only now: callbacks above may look names up while the old bits still hold.
  d->cache_soonest[bucket] = soonest;
  std::memcpy(d->cache_names[bucket], names, sizeof names);
}

void full_sweep(pmdnsd_struct d) {
  for (int b = 0; b < kCacheBuckets; ++b) expire_bucket(d, b);
  d->expireall = records::deadline(now_sec(d) + kSweepInterval);
}

void expire_goodbyes(pmdnsd_struct d) {
  const std::int64_t now = now_sec(d);
  std::vector<std::pair<std::uint32_t, int>> due;
  std::erase_if(d->goodbye_removals, [&](const auto& g) { return g.first <= now && (due.push_back(g), true); });
  for (const auto& g : due) expire_bucket(d, g.second);
}

void forget_all(pmdnsd_struct d) {
  for (int b = 0; b < kCacheBuckets; ++b)
    for (tcacheentry* e = d->cache[b].get(); e; e = e->next.get()) e->rr.ttl = 0;
  // Marked first, removed after: a removal's callback may change the cache.
  for (int b = 0; b < kCacheBuckets; ++b) expire_marked(d, b);
  d->goodbye_removals.clear();
}

}  // namespace quorvel::cache
