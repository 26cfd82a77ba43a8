#include "dnswire/mdns_engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <tuple>

#include "dnswire/mdns_publish.h"

namespace quorvel {
namespace {

constexpr std::int64_t kSweepInterval = 86400;
constexpr std::int64_t kMaxDeadline = std::numeric_limits<std::uint32_t>::max();
using dns::kTypeA;
using dns::kTypeAAAA;
using dns::kTypeANY;
using dns::kTypeCNAME;
using dns::kTypeNS;
using dns::kTypePTR;
using dns::kTypeSRV;
constexpr std::int32_t kTriesPerCycle = 3;
constexpr std::int64_t kMinSecondsLeft = 8;
constexpr std::int64_t kRequeryLead = 7;
constexpr std::int64_t kOneSecondUs = 1000000;
// RFC 6762 section 5.2: after the first questions at 0, 1 and 3 seconds a
// query goes on asking, each gap twice the one before, at most an hour: a
// service type or instance that appears later is still found.
constexpr std::uint32_t kFirstContinuousGap = 4;
constexpr std::uint32_t kLongestContinuousGap = 3600;
constexpr int kMaxMessageBytes = kPacketSize;
// A full cache makes room for this share of its records at once, so that a
// flood does not pay a walk of the whole cache for every record.
constexpr std::size_t kEvictionShare = 16;

// Frees queries dropped during an engine call once the outermost call ends,
// so that walks holding a dropped query can still read its links.
class CallScope {
 public:
  explicit CallScope(pmdnsd_struct d) : d_(d) { ++d_->depth; }
  ~CallScope() {
    if (--d_->depth == 0) d_->dropped.clear();
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  pmdnsd_struct d_;
};

timeval system_now(void*) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return timeval{us / 1000000, static_cast<std::int32_t>(us % 1000000)};
}

void read_clock(pmdnsd_struct d) {
  d->now = d->clock.read ? d->clock.read(d->clock.context) : system_now(nullptr);
}

// The current second on the 32-bit deadline scale.
std::int64_t now_sec(const tmdnsd_struct* d) { return std::clamp<std::int64_t>(d->now.tv_sec, 0, kMaxDeadline); }

// A deadline never wraps and is never 0, which would mean "none".
std::uint32_t deadline(std::int64_t sec) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(sec, 1, kMaxDeadline)); }

// --- expiry ---------------------------------------------------------------
// A cache entry's rr.ttl holds the absolute second at which it expires, 0
// once it is gone; these are the only places that do its arithmetic.

// A record heard once is kept for half its TTL and a margin: a host that
// stays silent that long is taken to be gone.
std::uint32_t expiry_when_first_heard(std::int64_t now, std::uint32_t ttl) { return deadline(now + ttl / 2 + 8); }
// RFC 6762 section 10: a record heard again is good for its whole TTL.
std::uint32_t expiry_when_refreshed(std::int64_t now, std::uint32_t ttl) { return deadline(now + ttl); }
bool has_expired(std::int64_t now, std::uint32_t expiry) { return expiry <= now; }
// RFC 6762 section 7.1: only answers well within their TTL are listed as
// known answers; the same margin decides what a new query is handed.
bool well_within_ttl(std::int64_t now, std::uint32_t expiry) { return now + kMinSecondsLeft < expiry; }
// RFC 6762 section 5.2: a query asks again shortly before its answers expire.
std::uint32_t requery_at(std::uint32_t expiry) { return deadline(static_cast<std::int64_t>(expiry) - kRequeryLead); }

bool same_name(std::uint32_t hash_a, const char* a, std::uint32_t hash_b, const char* b) {
  return hash_a == hash_b && std::strcmp(a, b) == 0;
}

// --- look-ups -------------------------------------------------------------

PQuery query_find(pmdnsd_struct d, std::uint32_t hash, const char* name, std::int32_t type) {
  for (PQuery q = d->queries[hash % kQueryBuckets].get(); q; q = q->next.get())
    if (q->_type == type && same_name(q->hash, q->name.c_str(), hash, name)) return q;
  return nullptr;
}

// From `e` onwards, the next entry of name and type (type 255 matches all).
tcacheentry* cache_from(tcacheentry* e, std::uint32_t hash, const char* name, std::int32_t type) {
  for (; e; e = e->next.get())
    if (e->hash == hash && (type == kTypeANY || e->rr._type == type) && std::strcmp(e->rr.name, name) == 0) return e;
  return nullptr;
}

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

tcacheentry* cache_first(pmdnsd_struct d, std::uint32_t hash, const char* name, std::int32_t type) {
  if (!may_hold(d, hash, type)) return nullptr;
  return cache_from(d->cache[hash % kCacheBuckets].get(), hash, name, type);
}

tcacheentry* cache_next(tcacheentry* e, std::int32_t type) { return cache_from(e->next.get(), e->hash, e->rr.name, type); }

bool text_equal(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

const char* record_target(const tresource& r) {
  switch (r._type) {
    case kTypeNS: return r.known.ns.name;
    case kTypeCNAME: return r.known.cname.name;
    case kTypePTR: return r.known.ptr.name;
    case kTypeSRV: return r.known.srv.name;
    default: return nullptr;
  }
}

// `a` comes from a look-up of r's name, so only type and data are left to compare.
bool same_data(const tresource& r, const Tmdnsda_struct& a) {
  if (r._type != a._type) return false;
  if (r._type == kTypeSRV && text_equal(r.known.srv.name, a.rdname) && r.known.srv.port == a.srv.port &&
      r.known.srv.weight == a.srv.weight && r.known.srv.priority == a.srv.prio)
    return true;
  if ((r._type == kTypeNS || r._type == kTypeCNAME || r._type == kTypePTR) && text_equal(record_target(r), a.rdname))
    return true;
  return r.rdlength == a.rdlen && (r.rdlength == 0 || std::memcmp(r.rdata, a.rdata, r.rdlength) == 0);
}

// --- queries --------------------------------------------------------------

void drop_query(pmdnsd_struct d, PQuery q) {
  if (q->dropped) return;
  q->dropped = true;
  // Only entries serving this query forget it; another query's entries stay attached.
  for (tcacheentry* e = cache_first(d, q->hash, q->name.c_str(), q->_type); e; e = cache_next(e, q->_type))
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

// The first query from `q` onwards (along `list`) that is still alive.
PQuery live_from(PQuery q) {
  while (q && q->dropped) q = q->list;
  return q;
}

// A deadline to the microsecond: a second and the microsecond within it.
struct instant {
  std::uint32_t sec = 0;  // 0: none
  std::int32_t usec = 0;
};
bool before(instant a, instant b) { return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec); }
instant next_try(const TQUERY& q) { return {q.nexttry, q.nexttry_usec}; }
instant check_at(const tmdnsd_struct* d) { return {d->checkqlist, d->checkqlist_usec}; }
void set_check(pmdnsd_struct d, instant at) {
  d->checkqlist = at.sec;
  d->checkqlist_usec = at.sec != 0 ? at.usec : 0;
}

void reset_query(pmdnsd_struct d, PQuery q) {
  q->nexttry = 0;
  q->nexttry_usec = 0;
  q->tries = 0;
  for (tcacheentry* e = cache_first(d, q->hash, q->name.c_str(), q->_type); e; e = cache_next(e, q->_type)) {
    const std::uint32_t at = requery_at(e->rr.ttl);
    if (q->nexttry == 0 || at < q->nexttry) q->nexttry = at;
  }
  // The next question of the doubling gaps, when it comes first, is a cycle
  // of one question.
  if (q->continue_at != 0 && (q->nexttry == 0 || q->continue_at < q->nexttry)) {
    q->nexttry = q->continue_at;
    q->nexttry_usec = q->continue_usec;
    q->tries = kTriesPerCycle - 1;
  }
  if (q->nexttry != 0 && (d->checkqlist == 0 || before(next_try(*q), check_at(d)))) set_check(d, next_try(*q));
}

// After the last question of a cycle: when the doubling gaps ask next.
void schedule_continuation(pmdnsd_struct d, PQuery q) {
  q->backoff = q->backoff == 0 ? kFirstContinuousGap : std::min(q->backoff * 2, kLongestContinuousGap);
  q->continue_at = deadline(now_sec(d) + q->backoff);
  q->continue_usec = std::clamp<std::int32_t>(d->now.tv_usec, 0, 999999);
}

// --- cache ----------------------------------------------------------------

void deliver(pmdnsd_struct d, tcacheentry* e, std::int32_t add) {
  PQuery q = e->q;
  if (!q || q->dropped) return;
  if (has_expired(now_sec(d), e->rr.ttl)) e->rr.ttl = 0;
  if (q->Answer(&e->rr, q->arg, add) == -1) drop_query(d, q);
}

void expire_bucket(pmdnsd_struct d, int bucket) {
  const std::int64_t now = now_sec(d);
  if (d->cache_soonest[bucket] > now) return;
  std::uint32_t soonest = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t names[kNameFilterWords] = {};
  std::unique_ptr<tcacheentry>* link = &d->cache[bucket];
  while (*link) {
    tcacheentry* e = link->get();
    if (!has_expired(now, e->rr.ttl)) {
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
  d->expireall = deadline(now_sec(d) + kSweepInterval);
}

std::unique_ptr<tcacheentry> make_entry(const tresource& r, std::uint32_t hash) {
  const char* target = record_target(r);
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

std::int64_t now_us(const tmdnsd_struct* d) { return d->now.tv_sec * 1000000 + d->now.tv_usec; }

// RFC 6762 section 10.2: a record with the cache-flush bit replaces the set
// of its name and type. What was heard within the last second belongs to the
// same announcement (a host with two addresses sends both) and stays; a
// record with the same data is refreshed, not removed and added again.
void cache_flush(pmdnsd_struct d, std::uint32_t hash, const tresource& r) {
  const int bucket = static_cast<int>(hash % kCacheBuckets);
  bool any = false;
  for (tcacheentry* e = cache_first(d, hash, r.name, r._type); e; e = cache_next(e, r._type)) {
    if (same_data(r, e->rr) || now_us(d) - e->heard_us <= kOneSecondUs) continue;
    e->rr.ttl = 0;
    any = true;
  }
  if (!any) return;
  d->cache_soonest[bucket] = 0;
  expire_bucket(d, bucket);
}

// RFC 6762 section 10.1: a goodbye removes the record one second later, so
// that a host that says goodbye and comes straight back is never lost.
void goodbye(pmdnsd_struct d, std::uint32_t hash, const tresource& r) {
  const std::uint32_t at = deadline(now_sec(d) + 1);
  const int bucket = static_cast<int>(hash % kCacheBuckets);
  for (tcacheentry* e = cache_first(d, hash, r.name, r._type); e; e = cache_next(e, r._type)) {
    if (!same_data(r, e->rr) || e->rr.ttl <= at) continue;
    e->rr.ttl = at;
    d->cache_soonest[bucket] = std::min(d->cache_soonest[bucket], at);
    d->goodbye_removals.emplace_back(at, bucket);
  }
}

// Removes the records whose goodbye second has come.
void expire_goodbyes(pmdnsd_struct d) {
  const std::int64_t now = now_sec(d);
  std::vector<std::pair<std::uint32_t, int>> due;
  std::erase_if(d->goodbye_removals, [&](const auto& g) { return g.first <= now && (due.push_back(g), true); });
  for (const auto& g : due) expire_bucket(d, g.second);
}

bool refresh(pmdnsd_struct d, std::uint32_t hash, const tresource& r) {
  tcacheentry* e = cache_first(d, hash, r.name, r._type);
  while (e && !same_data(r, e->rr)) e = cache_next(e, r._type);
  if (!e) return false;
  e->rr.ttl = expiry_when_refreshed(now_sec(d), r.ttl);
  e->heard_us = now_us(d);
  e->q = query_find(d, hash, r.name, r._type);
  if (e->q) deliver(d, e, 1);
  return true;
}

// Makes room in a full cache: records nobody asked about go first, then
// those a query follows, each group nearest its expiry first. A query is told
// of every record it loses, as if the record had expired.
void make_room(pmdnsd_struct d) {
  struct candidate {
    bool followed;
    std::uint32_t expiry;
    int bucket;
    tcacheentry* entry;
  };
  std::vector<candidate> all;
  all.reserve(d->cache_count);
  for (int b = 0; b < kCacheBuckets; ++b)
    for (tcacheentry* e = d->cache[b].get(); e; e = e->next.get())
      all.push_back({e->q != nullptr && !e->q->dropped, e->rr.ttl, b, e});
  const std::size_t batch = std::min(all.size(), std::max<std::size_t>(1, d->cache_limit / kEvictionShare));
  const auto first = [](const candidate& x, const candidate& y) {
    return std::tie(x.followed, x.expiry) < std::tie(y.followed, y.expiry);
  };
  std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(batch) - 1, all.end(), first);
  for (std::size_t i = 0; i < batch; ++i) {
    all[i].entry->rr.ttl = 0;
    d->cache_soonest[all[i].bucket] = 0;
  }
  // Marked first, removed after: a removal's callback may change the cache.
  for (std::size_t i = 0; i < batch; ++i) expire_bucket(d, all[i].bucket);
}

void insert_new(pmdnsd_struct d, std::uint32_t hash, const tresource& r) {
  if (d->cache_count >= d->cache_limit) make_room(d);
  std::unique_ptr<tcacheentry> e = make_entry(r, hash);
  e->rr.ttl = expiry_when_first_heard(now_sec(d), r.ttl);
  e->heard_us = now_us(d);
  e->q = query_find(d, hash, r.name, r._type);
  const int bucket = static_cast<int>(hash % kCacheBuckets);
  mark_name(d->cache_names[bucket], *e);
  d->cache_soonest[bucket] = d->cache[bucket] ? std::min(d->cache_soonest[bucket], e->rr.ttl) : e->rr.ttl;
  std::unique_ptr<tcacheentry>& head = d->cache[bucket];
  e->next = std::move(head);
  head = std::move(e);
  ++d->cache_count;
  if (head->q) deliver(d, head.get(), 1);
}

bool usable(const tresource& r) { return r.name && (r.rdlength == 0 || r.rdata); }

void insert_record(pmdnsd_struct d, const tresource& r) {
  if (!usable(r)) return;
  const std::uint32_t hash = engine_hash(r.name);
  if (r._class == dns::WithCacheFlush(static_cast<std::uint16_t>(d->_class))) cache_flush(d, hash, r);
  if (r.ttl == 0) return goodbye(d, hash, r);
  if (refresh(d, hash, r)) return;
  insert_new(d, hash, r);
}

// --- outgoing -------------------------------------------------------------

std::size_t answer_estimate(const Tmdnsda_struct& a) {
  std::size_t size = 12;
  if (a.rdata) size += a.rdlen;
  if (a.rdname) size += std::strlen(a.rdname);
  if (a.ip != 0) size += 4;
  if (a._type == kTypePTR) size += 6;
  return size;
}

void lower(instant& best, instant at) {
  if (at.sec != 0 && (best.sec == 0 || before(at, best))) best = at;
}

instant now_instant(const tmdnsd_struct* d) {
  return {static_cast<std::uint32_t>(now_sec(d)), std::clamp<std::int32_t>(d->now.tv_usec, 0, 999999)};
}
bool reached(const tmdnsd_struct* d, instant at) { return at.sec != 0 && !before(now_instant(d), at); }
bool due(const tmdnsd_struct* d, const TQUERY& q) { return reached(d, next_try(q)); }

// Known answers, RFC 6762 section 7.1. Each is listed under its own type: a
// type 255 query would otherwise put records of type 255 on the wire.
void add_known_answers(pmdnsd_struct d, tmessage* m, const TQUERY& q) {
  const std::int64_t now = now_sec(d);
  const std::size_t owner_bound = q.name.size() + 2;
  for (tcacheentry* e = cache_first(d, q.hash, q.name.c_str(), q._type); e; e = cache_next(e, q._type)) {
    if (!well_within_ttl(now, e->rr.ttl)) return;
    const std::size_t used = static_cast<std::size_t>(dns_message_length(m));
    const std::size_t size = answer_estimate(e->rr);
    if (used + size >= static_cast<std::size_t>(std::max(d->frame, 0))) return;
    if (used + size + owner_bound > static_cast<std::size_t>(kMaxMessageBytes)) return;
    dns_message_add_answer(m, q.name.c_str(), e->rr._type, static_cast<std::uint16_t>(d->_class),
                           static_cast<std::uint32_t>(e->rr.ttl - now), e->rr.dontkill);
    dns_message_put_raw(m, e->rr.rdata, e->rr.rdlen);
  }
}

// Answers already cached reach a new query with its first question. One
// close to expiry is passed over, not taken as the end: the answers cached
// before it are still valid and would otherwise never be reported.
void hand_over_cached(pmdnsd_struct d, PQuery q) {
  const std::int64_t now = now_sec(d);
  for (tcacheentry* e = cache_first(d, q->hash, q->name.c_str(), q->_type); e; e = cache_next(e, q->_type)) {
    if (!well_within_ttl(now, e->rr.ttl)) continue;
    if (q->Answer(&e->rr, q->arg, 1) == -1) drop_query(d, q);
    if (q->dropped) return;
  }
  q->answered_cached = 1;
}

bool question_fits(const tmessage* m, const TQUERY& q, int asked) {
  // The first question always goes in; later ones only while the datagram has room.
  return asked == 0 || dns_message_length(m) + static_cast<int>(q.name.size()) + 2 + 4 <= kMaxMessageBytes;
}

std::int32_t examine_queries(pmdnsd_struct d, tmessage* m) {
  const std::int64_t now = now_sec(d);
  instant best;
  int asked = 0;
  for (PQuery q = d->qlist; q; q = q->list) {
    q->asked = false;
    if (due(d, *q) && q->tries < kTriesPerCycle) {
      if (question_fits(m, *q, asked)) {
        const bool unicast = d->unicast_first && !q->asked_before;
        dns_message_add_question(m, q->name.c_str(), static_cast<std::uint16_t>(q->_type),
                                 static_cast<std::uint16_t>(d->_class | (unicast ? dns::kClassTopBit : 0)));
        q->asked = true;
        ++asked;
      } else {
        lower(best, now_instant(d));  // no room: it goes in the next datagram
      }
    } else {
      lower(best, next_try(*q));
    }
  }
  std::int32_t count = 0;
  for (PQuery q = live_from(d->qlist); q; q = live_from(q->list)) {
    if (!due(d, *q)) continue;
    if (q->tries >= kTriesPerCycle) {
      reset_query(d, q);
      expire_bucket(d, q->hash % kCacheBuckets);
      continue;
    }
    if (!q->asked) continue;
    ++count;
    ++q->tries;
    q->asked_before = true;
    if (q->tries == kTriesPerCycle) schedule_continuation(d, q);
    q->nexttry = deadline(now + q->tries);
    q->nexttry_usec = now_instant(d).usec;
    lower(best, next_try(*q));
    add_known_answers(d, m, *q);
    if (!q->answered_cached) hand_over_cached(d, q);
  }
  set_check(d, best);
  return count;
}

void set_group(std::uint32_t* ip, std::uint16_t* port) {
  // 224.0.0.251:5353 in network byte order, without the socket layer.
  static constexpr std::uint8_t kGroup[4] = {224, 0, 0, 251};
  static constexpr std::uint8_t kPort[2] = {0x14, 0xE9};
  if (ip) std::memcpy(ip, kGroup, sizeof kGroup);
  if (port) std::memcpy(port, kPort, sizeof kPort);
}

// Microseconds from now until `at`, or 0 when it has passed.
std::int64_t micros_until(const timeval& at, const timeval& now) {
  const std::int64_t us = (at.tv_sec - now.tv_sec) * 1000000 + (at.tv_usec - now.tv_usec);
  return std::max<std::int64_t>(us, 0);
}

}  // namespace

tmdnsd_struct::~tmdnsd_struct() {
  // Chains are unlinked one by one: a recursive unique_ptr teardown of a long
  // chain could exhaust the stack.
  for (auto& head : cache)
    while (head) head = std::move(head->next);
  for (auto& head : queries)
    while (head) head = std::move(head->next);
}

bool engine_same_data(const tresource& r, const Tmdnsda_struct& a) { return same_data(r, a); }
std::size_t engine_answer_estimate(const Tmdnsda_struct& a) { return answer_estimate(a); }

std::uint32_t engine_hash(const char* name) {
  std::uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h = (h << 4) + *p;
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= 0x0FFFFFFFu;
  }
  return h;
}

timeval engine_normalise(std::int64_t sec, std::int64_t usec) {
  if (usec > 1000000) {
    const std::int64_t carry = (usec - 1) / 1000000;
    sec += carry;
    usec -= carry * 1000000;
  }
  return timeval{sec, static_cast<std::int32_t>(usec)};
}

pmdnsd_struct engine_new(std::int32_t cls, std::int32_t frame, EngineClock clock) {
  auto d = std::make_unique<tmdnsd_struct>();
  d->clock = clock;
  read_clock(d.get());
  d->expireall = deadline(now_sec(d.get()) + kSweepInterval);
  d->_class = cls;
  d->frame = frame;
  return d.release();
}

void engine_query(pmdnsd_struct d, const char* name, std::int32_t type, TANSWER answer, void* arg) {
  if (!d || !name) return;
  CallScope scope(d);
  const std::uint32_t hash = engine_hash(name);
  PQuery q = query_find(d, hash, name, type);
  if (!q) {
    if (!answer) return;
    auto created = std::make_unique<TQUERY>();
    created->name = name;
    created->_type = type;
    created->hash = hash;
    q = created.get();
    std::unique_ptr<TQUERY>& head = d->queries[hash % kQueryBuckets];
    created->next = std::move(head);
    head = std::move(created);
    q->list = d->qlist;
    d->qlist = q;
    for (tcacheentry* e = cache_first(d, hash, name, type); e; e = cache_next(e, type)) e->q = q;
    reset_query(d, q);
    q->nexttry = deadline(now_sec(d));
    q->nexttry_usec = now_instant(d).usec;
    set_check(d, next_try(*q));
  }
  if (answer) {
    q->Answer = answer;
    q->arg = arg;
  } else {
    drop_query(d, q);
  }
}

void engine_receive(pmdnsd_struct d, tmessage* m, std::uint32_t ip, std::uint16_t port) {
  if (!d || !m || d->shutdown) return;
  CallScope scope(d);
  read_clock(d);
  if (m->header.qr != 1) return publish::answer_questions(d, *m, ip, port);
  if (m->an)
    for (int i = 0; i < m->ancount; ++i) {
      publish::watch_answer(d, m->an[i]);
      insert_record(d, m->an[i]);
    }
  if (m->ar)
    for (int i = 0; i < m->arcount; ++i) insert_record(d, m->ar[i]);
}

void engine_hand_over(pmdnsd_struct d, const char* name, std::int32_t type, TANSWER answer, void* arg) {
  if (!d || !name || !answer) return;
  CallScope scope(d);
  const std::uint32_t hash = engine_hash(name);
  const PQuery q = query_find(d, hash, name, type);
  if (!q || !q->answered_cached) return;
  const std::int64_t now = now_sec(d);
  for (tcacheentry* e = cache_first(d, hash, name, type); e; e = cache_next(e, type))
    if (well_within_ttl(now, e->rr.ttl)) answer(&e->rr, arg, 1);
}

void engine_hand_over_now(pmdnsd_struct d, const char* name, std::int32_t type) {
  if (!d || !name) return;
  CallScope scope(d);
  read_clock(d);
  const PQuery q = query_find(d, engine_hash(name), name, type);
  if (q && !q->answered_cached) hand_over_cached(d, q);
}

void engine_ask_soon(pmdnsd_struct d, const char* name, std::int32_t type, const char* target) {
  if (!d || !name || !target) return;
  CallScope scope(d);
  read_clock(d);
  const std::uint32_t hash = engine_hash(name);
  const PQuery q = query_find(d, hash, name, type);
  // Still in its first questions: they ask soon anyway.
  if (!q || q->continue_at == 0) return;
  const std::uint32_t target_hash = engine_hash(target);
  for (tcacheentry* e = cache_first(d, hash, name, type); e; e = cache_next(e, type))
    if (e->rr.rdname && same_name(engine_hash(e->rr.rdname), e->rr.rdname, target_hash, target)) return;
  // Never two questions within a second (RFC 6762 section 5.2).
  const std::uint32_t soon = deadline(now_sec(d) + 1);
  if (q->continue_at <= soon) return;
  q->backoff = 0;
  q->continue_at = soon;
  q->continue_usec = std::clamp<std::int32_t>(d->now.tv_usec, 0, 999999);
  reset_query(d, q);
}

std::int32_t engine_next_packet(pmdnsd_struct d, tmessage* m, std::uint32_t* ip, std::uint16_t* port) {
  if (!d || !m) return 0;
  CallScope scope(d);
  read_clock(d);
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  set_group(ip, port);
  m->header.qr = 1;
  m->header.aa = 1;
  std::int32_t count = publish::next_answers(d, m, ip, port);
  if (count > 0 || d->shutdown) return count;
  m->header.qr = 0;
  m->header.aa = 0;
  count = publish::next_probes(d, m);
  if (count > 0) return count;
  expire_goodbyes(d);
  if (reached(d, check_at(d))) count = examine_queries(d, m);
  // At the sweep's own second already: the wake-up aims at that second, and
  // waiting for the next one would only spin.
  if (now_sec(d) >= d->expireall) full_sweep(d);
  return count;
}

timeval* engine_next_wakeup(pmdnsd_struct d) {
  d->sleep = timeval{0, 0};
  if (publish::due_now(d)) return &d->sleep;
  read_clock(d);
  const std::int64_t now = now_sec(d);
  std::int64_t sec = 0, usec = 0;
  // No wait outlasts the sweep, however far off the queries' next look is.
  const std::int64_t sweep = std::max<std::int64_t>(static_cast<std::int64_t>(d->expireall) - now, 0);
  if (d->checkqlist != 0 && static_cast<std::int64_t>(d->checkqlist) - now < sweep) {
    // To the microsecond: a wake at the next whole second could come up
    // to a second late, or early enough to ask again too soon.
    usec = micros_until(timeval{d->checkqlist, d->checkqlist_usec}, d->now);
  } else {
    sec = sweep;
  }
  // Whichever comes first: a question due while records are announced must
  // not wait for the next announcement, nor a probe for the questions.
  if (const std::optional<std::int64_t> pub = publish::wait_us(d); pub && *pub < sec * 1000000 + usec) {
    sec = 0;
    usec = *pub;
  }
  for (const auto& [at, bucket] : d->goodbye_removals) {
    if (const std::int64_t us = micros_until(timeval{at, 0}, d->now); us < sec * 1000000 + usec) {
      sec = 0;
      usec = us;
    }
  }
  d->sleep = engine_normalise(sec, usec);
  return &d->sleep;
}

void engine_shutdown(pmdnsd_struct d) {
  if (!d) return;
  publish::goodbyes(d);
  d->shutdown = 1;
}

void engine_free(pmdnsd_struct d) { std::unique_ptr<tmdnsd_struct> owned(d); }

}  // namespace quorvel
