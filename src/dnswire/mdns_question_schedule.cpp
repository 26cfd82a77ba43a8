#include "dnswire/mdns_question_schedule.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "dnswire/dns_message_builder.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/mdns_cache.h"

namespace quorvel::schedule {
namespace {

using records::deadline;
using records::instant;
using records::lower;
using records::now_instant;
using records::now_sec;
using records::now_us;

constexpr std::int32_t kTriesPerCycle = 3;
// RFC 6762 section 5.2: after the first questions at 0, 1 and 3 seconds a
// query goes on asking, each gap twice the one before, at most an hour: a
// service type or instance that appears later is still found.
constexpr std::uint32_t kFirstContinuousGap = 4;
constexpr std::uint32_t kLongestContinuousGap = 3600;
constexpr int kMaxMessageBytes = kPacketSize;
using dns::kRecordFixed;

instant next_try(const TQUERY& q) { return {q.nexttry, q.nexttry_usec}; }
void set_check(pmdnsd_struct d, instant at) {
  d->checkqlist = at.sec;
  d->checkqlist_usec = at.sec != 0 ? at.usec : 0;
}
bool due(const tmdnsd_struct* d, const TQUERY& q) { return records::reached(d, next_try(q)); }

instant from_us(std::int64_t us) { return {deadline(us / 1000000), static_cast<std::int32_t>(us % 1000000)}; }

// RFC 6762 section 5.2: a cached answer is asked for again at 80, 85, 90 and
// 95 % of its life, each plus up to 2 % so that hosts holding the same record
// do not ask together (the microsecond it arrived at stands in for chance).
// A question within half a step before a moment stands for it. The first
// moment not yet asked for after the query's last question, if any is left.
std::optional<instant> next_refresh(const tcacheentry& e, std::int64_t last_asked_us) {
  const std::int64_t heard = e.heard_us;
  const std::int64_t life = static_cast<std::int64_t>(e.rr.ttl) * 1000000 - heard;
  if (life <= 0) return std::nullopt;
  const std::int64_t jitter = heard % 2000;  // thousandths of a percent
  for (const std::int64_t percent : {80, 85, 90, 95}) {
    const std::int64_t at = heard + life / 100000 * (percent * 1000 + jitter);
    if (last_asked_us < at - life / 40) return from_us(at);
  }
  return std::nullopt;
}

bool more_than_half_left(const tcacheentry& e, std::int64_t now_us) {
  const std::int64_t expiry_us = static_cast<std::int64_t>(e.rr.ttl) * 1000000;
  return (expiry_us - now_us) * 2 > expiry_us - e.heard_us;
}

// What the query does next: one question at the next refresh moment of its
// answers or of the doubling gaps, whichever comes first; or, once its
// answers are past asking, no question, only their removal when they expire.
void reset_query(pmdnsd_struct d, PQuery q) {
  q->nexttry = 0;
  q->nexttry_usec = 0;
  q->tries = 0;
  q->refreshing = false;
  const std::int64_t now = now_sec(d);
  const std::int64_t last = q->asked_before ? std::int64_t{q->asked_at} * 1000000 + q->asked_at_usec : 0;
  instant refresh;
  instant removal;
  for (tcacheentry* e = cache::first(d, q->hash, q->name.c_str(), q->_type); e; e = cache::next(e, q->_type)) {
    if (records::has_expired(now, e->rr.ttl)) continue;
    if (const std::optional<instant> at = next_refresh(*e, last)) {
      lower(refresh, *at);
    } else {
      lower(removal, {e->rr.ttl, 0});
    }
  }
  const instant gap{q->continue_at, q->continue_usec};
  instant ask = refresh;
  lower(ask, gap);
  if (ask.sec != 0 && (removal.sec == 0 || !records::before(removal, ask))) {
    q->refreshing = refresh.sec != 0 && (gap.sec == 0 || records::before(refresh, gap));
    q->nexttry = ask.sec;
    q->nexttry_usec = ask.usec;
    q->tries = kTriesPerCycle - 1;
  } else if (removal.sec != 0) {
    q->nexttry = removal.sec;
    q->nexttry_usec = removal.usec;
    q->tries = kTriesPerCycle;
  }
  if (q->nexttry != 0 && (d->checkqlist == 0 || records::before(next_try(*q), check_at(d)))) set_check(d, next_try(*q));
}

// After the last question of a cycle: when the doubling gaps ask next.
void schedule_continuation(pmdnsd_struct d, PQuery q) {
  q->backoff = q->backoff == 0 ? kFirstContinuousGap : std::min(q->backoff * 2, kLongestContinuousGap);
  q->continue_at = deadline(now_sec(d) + q->backoff);
  q->continue_usec = std::clamp<std::int32_t>(d->now.tv_usec, 0, 999999);
}

// Known answers, RFC 6762 section 7.1: the query's answers cached with more
// than half their life left, listed under the query's name. Each keeps its
// own type: a type 255 query would otherwise put records of type 255 on the
// wire.
void gather_known_answers(pmdnsd_struct d, const TQUERY& q) {
  const std::int64_t now = now_sec(d);
  for (tcacheentry* e = cache::first(d, q.hash, q.name.c_str(), q._type); e; e = cache::next(e, q._type)) {
    if (!records::well_within_ttl(now, e->rr.ttl) || !more_than_half_left(*e, now_us(d))) continue;
    tknownanswer k;
    k.owner = q.name;
    k.type = e->rr._type;
    k.ttl = static_cast<std::uint32_t>(e->rr.ttl - now);
    if (e->rr.rdname != nullptr) {
      k.target = e->rr.rdname;
      k.srv = e->rr.srv;
    } else if (e->rr.rdlen > 0) {
      k.rdata.assign(e->rr.rdata, e->rr.rdata + e->rr.rdlen);
    }
    d->known_answers.push_back(std::move(k));
  }
}

// A known answer's size at most: its names uncompressed.
std::size_t known_answer_bound(const tknownanswer& k) {
  const std::size_t data = k.target.empty() ? k.rdata.size() : k.target.size() + 2 + (k.type == dns::kTypeSRV ? 6 : 0);
  return k.owner.size() + 2 + kRecordFixed + data;
}

// A name in the data is written anew, compressed: as heard it may point
// into the datagram it came in.
void put_known_answer(pmdnsd_struct d, tmessage* m, const tknownanswer& k) {
  dns_message_add_answer(m, k.owner.c_str(), k.type, static_cast<std::uint16_t>(d->_class), k.ttl, 0);
  if (k.type == dns::kTypeSRV && !k.target.empty())
    return dns_message_put_srv(m, k.srv.prio, k.srv.weight, k.srv.port, k.target.c_str());
  if (!k.target.empty()) return dns_message_put_name(m, k.target.c_str());
  dns_message_put_raw(m, k.rdata.data(), static_cast<std::uint16_t>(k.rdata.size()));
}

// Puts waiting known answers into the message while the frame has room; a
// datagram of known answers alone takes at least one, and one that could
// never fit a datagram is left out. RFC 6762 section 7.2: the TC bit tells
// responders that more follow at once.
std::int32_t put_known_answers(pmdnsd_struct d, tmessage* m) {
  const auto frame = static_cast<std::size_t>(std::max(d->frame, 0));
  std::int32_t written = 0;
  while (!d->known_answers.empty()) {
    const tknownanswer& k = d->known_answers.front();
    const auto used = static_cast<std::size_t>(dns_message_length(m));
    const std::size_t size = known_answer_bound(k);
    const bool alone = written == 0 && m->qdcount == 0;
    if (used + size > static_cast<std::size_t>(kMaxMessageBytes)) {
      if (!alone) break;
      d->known_answers.pop_front();
      continue;
    }
    if (!alone && used + size > frame) break;
    put_known_answer(d, m, k);
    d->known_answers.pop_front();
    ++written;
  }
  m->header.tc = d->known_answers.empty() ? 0 : 1;
  return written;
}

bool question_fits(const tmessage* m, const TQUERY& q, int asked) {
  // The first question always goes in; later ones only while the datagram has room.
  return asked == 0 || dns_message_length(m) + static_cast<int>(q.name.size()) + 2 + 4 <= kMaxMessageBytes;
}

// A question that only keeps a quiet query going (a gap of the doubling or
// a refresh) goes out up to a second early in a datagram that goes anyway:
// queries that once asked together stay together, and after a flood its
// thousands of questions fill a few datagrams instead of one each.
constexpr std::int32_t kJoinEarlyUs = 1000000;

bool may_join(const TQUERY& q, instant until) {
  return until.sec != 0 && q.continue_at != 0 && q.tries == kTriesPerCycle - 1 && !records::before(until, next_try(q));
}

// Until when questions may join the datagram now being built: none when no
// question is due.
instant early_joiners_until(const tmdnsd_struct* d) {
  for (const TQUERY* q = d->qlist; q; q = q->list) {
    if (q->tries < kTriesPerCycle && due(d, *q)) {
      const std::int64_t until = now_us(d) + kJoinEarlyUs;
      return from_us(until);
    }
  }
  return {};
}

}  // namespace

instant check_at(const tmdnsd_struct* d) { return {d->checkqlist, d->checkqlist_usec}; }

void start(pmdnsd_struct d, PQuery q) {
  reset_query(d, q);
  q->tries = 0;
  q->refreshing = false;
  q->nexttry = deadline(now_sec(d));
  q->nexttry_usec = now_instant(d).usec;
  set_check(d, next_try(*q));
}

std::int32_t examine_queries(pmdnsd_struct d, tmessage* m) {
  const std::int64_t now = now_sec(d);
  instant best;
  int asked = 0;
  const instant join_until = early_joiners_until(d);
  for (PQuery q = d->qlist; q; q = q->list) {
    q->asked = false;
    if (q->tries < kTriesPerCycle && (due(d, *q) || may_join(*q, join_until))) {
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
  d->known_answers.clear();
  for (PQuery q = cache::live_from(d->qlist); q; q = cache::live_from(q->list)) {
    if (!due(d, *q) && !q->asked) continue;
    if (q->tries >= kTriesPerCycle) {
      reset_query(d, q);
      cache::expire_bucket(d, q->hash % kCacheBuckets);
      continue;
    }
    if (!q->asked) continue;
    ++count;
    ++q->tries;
    q->asked_before = true;
    q->asked_at = now_instant(d).sec;
    q->asked_at_usec = now_instant(d).usec;
    if (q->tries == kTriesPerCycle && !q->refreshing) schedule_continuation(d, q);
    q->nexttry = deadline(now + q->tries);
    q->nexttry_usec = now_instant(d).usec;
    lower(best, next_try(*q));
    gather_known_answers(d, *q);
    if (!q->answered_cached) hand_over_cached(d, q);
  }
  set_check(d, best);
  if (count > 0) put_known_answers(d, m);
  return count;
}

// Answers already cached reach a new query with its first question. One
// close to expiry is passed over, not taken as the end: the answers cached
// before it are still valid and would otherwise never be reported.
void hand_over_cached(pmdnsd_struct d, PQuery q) {
  const std::int64_t now = now_sec(d);
  for (tcacheentry* e = cache::first(d, q->hash, q->name.c_str(), q->_type); e; e = cache::next(e, q->_type)) {
    if (!records::well_within_ttl(now, e->rr.ttl)) continue;
    if (q->Answer(&e->rr, q->arg, 1) == -1) cache::drop_query(d, q);
    if (q->dropped) return;
  }
  q->answered_cached = 1;
}

std::int32_t continue_known_answers(pmdnsd_struct d, tmessage* m) { return put_known_answers(d, m); }

void ask_soon(pmdnsd_struct d, PQuery q, const char* target) {
  // Still in its first questions: they ask soon anyway.
  if (q->continue_at == 0) return;
  const std::uint32_t target_hash = engine_hash(target);
  for (tcacheentry* e = cache::first(d, q->hash, q->name.c_str(), q->_type); e; e = cache::next(e, q->_type))
    if (e->rr.rdname && records::same_name(engine_hash(e->rr.rdname), e->rr.rdname, target_hash, target)) return;
  // Never two questions within a second (RFC 6762 section 5.2).
  const std::uint32_t soon = deadline(now_sec(d) + 1);
  if (q->continue_at <= soon) return;
  q->backoff = 0;
  q->continue_at = soon;
  q->continue_usec = std::clamp<std::int32_t>(d->now.tv_usec, 0, 999999);
  reset_query(d, q);
}

void ask_for_new_types(pmdnsd_struct d, const tmessage& m) {
  const auto scan = [d](const tresource* records, int count) {
    for (int i = 0; records != nullptr && i < count; ++i) {
      const tresource& r = records[i];
      if (r._type != dns::kTypePTR || r.name == nullptr) continue;
      const std::string query = dns_name::ServiceTypeQueryFor(r.name);
      if (query.empty()) continue;
      if (const PQuery q = cache::find_query(d, engine_hash(query.c_str()), query.c_str(), dns::kTypePTR))
        ask_soon(d, q, dns_name::WithDot(r.name).c_str());
    }
  };
  scan(m.an, m.ancount);
  scan(m.ar, m.arcount);
}

void restart_all(pmdnsd_struct d) {
  for (PQuery q = cache::live_from(d->qlist); q; q = cache::live_from(q->list)) {
    q->continue_at = 0;
    q->continue_usec = 0;
    q->backoff = 0;
    start(d, q);
  }
}

void refresh_all(pmdnsd_struct d) {
  const instant now = now_instant(d);
  for (PQuery q = cache::live_from(d->qlist); q; q = cache::live_from(q->list)) {
    q->continue_at = 0;
    q->continue_usec = 0;
    q->backoff = 0;
    reset_query(d, q);
    q->tries = 0;
    q->refreshing = false;
    // RFC 6762 section 5.2: never two questions for a name within a second.
    instant at = now;
    if (q->asked_before) {
      const instant floor{deadline(static_cast<std::int64_t>(q->asked_at) + 1), q->asked_at_usec};
      if (records::before(at, floor)) at = floor;
    }
    q->nexttry = at.sec;
    q->nexttry_usec = at.usec;
    if (d->checkqlist == 0 || records::before(at, check_at(d))) set_check(d, at);
  }
}

}  // namespace quorvel::schedule
