#include "dnswire/mdns_publish.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dnswire/dns_message_builder.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/mdns_probe_tiebreak.h"
#include "dnswire/mdns_records.h"

namespace quorvel {
namespace {

using dns::kTypeANY;
using dns::kTypeSRV;

constexpr std::uint8_t kBeforeFirstProbe = 1;
constexpr std::uint8_t kAfterThirdProbe = 4;
constexpr std::uint8_t kProbed = 5;
constexpr std::int32_t kAnnouncements = 4;
constexpr std::int64_t kProbeIntervalUs = 250'000;       // RFC 6762 section 8.1
constexpr std::int64_t kTieBreakWaitUs = 1'000'000;      // section 8.2
constexpr std::int64_t kAnnounceIntervalUs = 2'000'000;  // section 8.3: at least one second apart
// Section 8.1: after 15 conflicts within 10 seconds, each new probing waits
// 5 seconds, so that two hosts fighting over names do not flood the network;
// the waits end once 10 seconds pass with no conflict.
constexpr std::size_t kConflictBurst = 15;
constexpr std::int64_t kConflictWindowUs = 10'000'000;
constexpr std::int64_t kProbeBackOffUs = 5'000'000;
constexpr std::int64_t kSharedDelayMinMs = 20;  // section 6: 20 to 120 ms
constexpr std::uint32_t kSharedDelaySpreadMs = 100;
constexpr std::int64_t kTruncatedDelayMinMs = 400;  // section 7.2: 400 to 500 ms
// Replies waiting for their own datagrams: a burst of questions from one
// asker must not grow memory without end.
constexpr std::size_t kMaxPendingUnicast = 64;
constexpr std::size_t kQuestionFixed = 4;  // type, class
using dns::kRecordFixed;

bool still_probing(const tmdnsdr_struct& r) { return r.unique >= kBeforeFirstProbe && r.unique <= kAfterThirdProbe; }

// --- time -----------------------------------------------------------------

timeval after(const timeval& t, std::int64_t us) {
  const std::int64_t total = std::int64_t{t.tv_usec} + us;
  return timeval{t.tv_sec + total / 1'000'000, static_cast<std::int32_t>(total % 1'000'000)};
}

std::int64_t us_until(const timeval& at, const timeval& now) {
  return (at.tv_sec - now.tv_sec) * 1'000'000 + (at.tv_usec - now.tv_usec);
}

bool reached(const tmdnsd_struct* d, const timeval& at) { return us_until(at, d->now) <= 0; }

// Spread over 100 ms by the clock's microseconds, so that hosts answering one
// question do not answer together.
std::int64_t shared_delay_us(const timeval& now) {
  return (kSharedDelayMinMs + static_cast<std::uint32_t>(now.tv_usec) % kSharedDelaySpreadMs) * 1000;
}
std::int64_t truncated_delay_us(const timeval& now) {
  return (kTruncatedDelayMinMs + static_cast<std::uint32_t>(now.tv_usec) % kSharedDelaySpreadMs) * 1000;
}

// --- names ----------------------------------------------------------------

// The text form every comparison expects (final dot, escapes as the parser
// writes them), or none when the text cannot be a domain name.
std::optional<std::string> canonical_name(const char* text) {
  std::uint8_t wire[dns_name::kMaxWire];
  if (dns_name::text_to_wire(text, wire) == 0) return std::nullopt;
  std::string out;
  for (std::size_t p = 0; wire[p] != 0; p += wire[p] + 1u) {
    char label[2 * dns::kMaxLabel];
    const std::size_t n = dns_name::write_label_text(label, sizeof label, wire + p + 1, wire[p]);
    if (n == 0) return std::nullopt;
    out.append(label, n).push_back('.');
  }
  return out;
}

// A name's wire bytes at most: escapes only lengthen the text.
std::size_t name_bound(const std::string& text) { return text.size() + 2; }

// Whether a record could go out at all: the largest datagram it makes is a
// unicast reply, with the question echoed.
bool fits_datagram(const std::string& name, std::size_t data_bytes) {
  return dns::kHeaderSize + name_bound(name) + kQuestionFixed + name_bound(name) + kRecordFixed + data_bytes <=
         static_cast<std::size_t>(dns::kPacketSize);
}

// --- work lists -----------------------------------------------------------

Pmdnsdr* head_of(pmdnsd_struct d, PublishList which) {
  switch (which) {
    case PublishList::kProbing: return &d->probing;
    case PublishList::kNow: return &d->a_now;
    case PublishList::kPause: return &d->a_pause;
    case PublishList::kPublish: return &d->a_publish;
    case PublishList::kNone: break;
  }
  return nullptr;
}

void take_off(pmdnsd_struct d, Pmdnsdr r) {
  for (Pmdnsdr* link = head_of(d, r->on); link && *link; link = &(*link)->list)
    if (*link == r) {
      *link = r->list;
      break;
    }
  r->list = nullptr;
  r->on = PublishList::kNone;
}

// A record is on one list at most, and a list never holds it twice.
void put_on(pmdnsd_struct d, Pmdnsdr r, PublishList which) {
  if (r->on == which) return;
  take_off(d, r);
  Pmdnsdr* link = head_of(d, which);
  while (*link) link = &(*link)->list;
  *link = r;
  r->on = which;
}

void clear_list(pmdnsd_struct d, PublishList which) {
  while (Pmdnsdr r = *head_of(d, which)) take_off(d, r);
}

// --- look-up --------------------------------------------------------------

// From r onwards along its bucket: the next record of the name whose type is
// `type`, or any type when `type` is ANY and `any` allows it.
// A withdrawn record is never found: it only waits to say goodbye.
Pmdnsdr find_from(Pmdnsdr r, std::uint32_t hash, const char* name, std::uint16_t type, bool any) {
  for (; r; r = r->next.get())
    if (!r->withdrawn && r->hash == hash && (r->rr._type == type || (any && type == kTypeANY)) &&
        dns_name::SameName(r->rr.name, name))
      return r;
  return nullptr;
}

Pmdnsdr find_first(pmdnsd_struct d, std::uint32_t hash, const char* name, std::uint16_t type, bool any) {
  return find_from(d->_published[hash % kPublishedBuckets].get(), hash, name, type, any);
}

bool same_data(const tmdnsdr_struct& a, const tmdnsdr_struct& b) {
  if (a.rdata_bytes != b.rdata_bytes || !dns_name::SameName(a.rdname_text, b.rdname_text)) return false;
  return a.rr._type != kTypeSRV ||
         (a.rr.srv.prio == b.rr.srv.prio && a.rr.srv.weight == b.rr.srv.weight && a.rr.srv.port == b.rr.srv.port);
}

// Another record, not withdrawn, with r's name, type and data.
bool held_elsewhere(pmdnsd_struct d, const tmdnsdr_struct& r) {
  for (Pmdnsdr o = find_first(d, r.hash, r.rr.name, r.rr._type, false); o;
       o = find_from(o->next.get(), r.hash, r.rr.name, r.rr._type, false))
    if (o != &r && o->data_set && same_data(*o, r)) return true;
  return false;
}

void drop_unicast(pmdnsd_struct d, Pmdnsdr r) {
  for (std::unique_ptr<tunicast>* link = &d->uanswers; *link;) {
    if ((*link)->r != r) {
      link = &(*link)->next;
      continue;
    }
    std::unique_ptr<tunicast> gone = std::move(*link);
    *link = std::move(gone->next);
    --d->unicast_count;
  }
}

// Takes a record out of every list and its bucket, and frees it.
void free_record(pmdnsd_struct d, Pmdnsdr r) {
  take_off(d, r);
  drop_unicast(d, r);
  for (std::unique_ptr<tmdnsdr_struct>* link = &d->_published[r->hash % kPublishedBuckets]; *link;
       link = &(*link)->next)
    if (link->get() == r) {
      std::unique_ptr<tmdnsdr_struct> gone = std::move(*link);
      *link = std::move(gone->next);
      return;
    }
}

bool same_record(const tresource& a, const tmdnsdr_struct& r, std::int32_t cls) {
  return a.name && a._type == r.rr._type && dns::ClassOf(a._class) == cls && dns_name::SameName(a.name, r.rr.name);
}

// --- writing --------------------------------------------------------------

std::size_t data_bound(const tmdnsdr_struct& r) {
  if (!r.rdata_bytes.empty()) return r.rdata_bytes.size();
  if (r.rr._type == kTypeSRV) return 6 + name_bound(r.rdname_text);
  return r.rr.rdname ? name_bound(r.rdname_text) : 0;
}

std::size_t record_bound(const tmdnsdr_struct& r) { return name_bound(r.name_text) + kRecordFixed + data_bound(r); }
std::size_t question_bound(const tmdnsdr_struct& r) { return name_bound(r.name_text) + kQuestionFixed; }

void put_data(tmessage* m, const tmdnsdr_struct& r) {
  if (!r.rdata_bytes.empty())
    return dns_message_put_raw(m, r.rdata_bytes.data(), static_cast<std::uint16_t>(r.rdata_bytes.size()));
  if (r.rr._type == kTypeSRV)
    return dns_message_put_srv(m, r.rr.srv.prio, r.rr.srv.weight, r.rr.srv.port, r.rr.rdname ? r.rr.rdname : "");
  dns_message_put_name(m, r.rr.rdname);  // none: empty data
}

std::uint16_t plain_class(const tmdnsd_struct* d) { return static_cast<std::uint16_t>(d->_class); }

// RFC 6762 section 10.2: a unique record tells caches to drop older data.
std::uint16_t group_class(const tmdnsd_struct* d, const tmdnsdr_struct& r) {
  return r.unique ? dns::WithCacheFlush(plain_class(d)) : plain_class(d);
}

// A goodbye of a record that never says goodbye is no record at all.
bool write_answer(tmessage* m, const tmdnsdr_struct& r, std::uint16_t cls) {
  if (r.rr.ttl == 0 && r.rr.dontkill) return false;
  const int before = m->ancount;
  dns_message_add_answer(m, r.rr.name, r.rr._type, cls, r.rr.ttl, r.rr.dontkill);
  put_data(m, r);
  return m->ancount > before;
}

bool multicast(const tmdnsd_struct* d, tmessage* m, tmdnsdr_struct& r) {
  if (!write_answer(m, r, group_class(d, r))) return false;
  if (r.rr.ttl > 0) r.sent = true;
  return true;
}

// The first answer always goes in; later ones while the estimate stays below
// the frame. Never past the datagram.
bool room_for_answer(const tmdnsd_struct* d, const tmessage* m, const tmdnsdr_struct& r) {
  const auto used = static_cast<std::size_t>(dns_message_length(m));
  if (used + record_bound(r) > static_cast<std::size_t>(dns::kPacketSize)) return false;
  return m->ancount == 0 || used + engine_answer_estimate(r.rr) < static_cast<std::size_t>(std::max(d->frame, 0));
}

std::int32_t send_list(pmdnsd_struct d, tmessage* m, PublishList which) {
  std::int32_t written = 0;
  while (Pmdnsdr r = *head_of(d, which)) {
    const bool room = room_for_answer(d, m, *r);
    if (!room && m->ancount > 0) break;  // the rest go in the next datagram
    take_off(d, r);                      // a record that fits no datagram is dropped, not retried for ever
    if (room && multicast(d, m, *r)) ++written;
    if (r->withdrawn) free_record(d, r);  // its goodbye is said
  }
  return written;
}

// One round sends every record on the list once. A round cut short by the
// frame stays due, and goes on in the next datagram with the records it has
// not sent yet.
std::int32_t announce(pmdnsd_struct d, tmessage* m) {
  if (!d->a_publish || !reached(d, d->publish)) return 0;
  std::int32_t written = 0;
  for (Pmdnsdr r = d->a_publish, next; r; r = next) {
    next = r->list;
    if (r->round == d->publish_round) continue;
    const bool room = room_for_answer(d, m, *r);
    if (!room && m->ancount > 0) return written;
    ++r->tries;
    r->round = d->publish_round;
    if (room && multicast(d, m, *r)) ++written;
    if (!room || r->rr.ttl == 0 || r->tries >= kAnnouncements) take_off(d, r);
  }
  ++d->publish_round;
  if (d->a_publish) d->publish = after(d->now, kAnnounceIntervalUs);
  return written;
}

void announce_anew(pmdnsd_struct d, Pmdnsdr r) {
  r->tries = 0;
  r->round = 0;
  d->publish = d->now;
  put_on(d, r, PublishList::kPublish);
}

// RFC 6762 section 6.7: a reply straight to the asker repeats its question
// and id, and never sets the cache-flush bit.
bool unicast_reply(pmdnsd_struct d, tmessage* m, MdnsPeer* to) {
  while (d->uanswers) {
    std::unique_ptr<tunicast> u = std::move(d->uanswers);
    d->uanswers = std::move(u->next);
    --d->unicast_count;
    const tmdnsdr_struct& r = *u->r;
    if (r.rr.ttl == 0 && r.rr.dontkill) continue;
    m->id = static_cast<std::uint16_t>(u->id);
    if (to) *to = u->to;
    dns_message_add_question(m, r.rr.name, u->qtype, plain_class(d));
    write_answer(m, r, plain_class(d));
    return true;
  }
  return false;
}

// --- questions ------------------------------------------------------------

bool from_mdns_port(std::uint16_t port) { return dns::FromNetwork16(port) == dns::kMdnsPort; }

// RFC 6762 section 9: only data this host does not hold itself conflicts. A
// host with two addresses holds two address records of one name; another
// responder on this host may answer with the same ones; and a host whose
// links reach one network hears its other links' records.
bool host_holds(pmdnsd_struct d, const tresource& heard) {
  if (engine_holds(d, heard)) return true;
  return d->host_records.holds && d->host_records.holds(d->host_records.context, heard);
}

// RFC 6762 section 7.1: an answer the asker already holds with at least half
// its TTL left needs no reply.
bool known_answer(const tmdnsd_struct* d, const tmessage& m, const tmdnsdr_struct& r) {
  if (!m.an) return false;
  for (int i = 0; i < m.ancount; ++i) {
    const tresource& a = m.an[i];
    if (same_record(a, r, d->_class) && 2 * std::uint64_t{a.ttl} >= r.rr.ttl && engine_same_data(a, r.rr)) return true;
  }
  return false;
}

// RFC 6762 section 8.2: another host probes for a name this host probes for.
// Its authority section's records that answer the question meet ours that
// do; data this host holds itself (its own probe heard back, another link's
// records) is no other host's claim.
tiebreak::Outcome contest(pmdnsd_struct d, const tmessage& m, const tquestion& q, const std::vector<Pmdnsdr>& ours) {
  std::vector<tiebreak::Entry> theirs;
  bool foreign = false;
  for (int i = 0; m.ns != nullptr && i < m.nscount; ++i) {
    const tresource& a = m.ns[i];
    if (a.name == nullptr || dns::ClassOf(a._class) != d->_class || !dns_name::SameName(a.name, q.name)) continue;
    if (q._type != kTypeANY && a._type != q._type) continue;
    foreign = foreign || !host_holds(d, a);
    theirs.push_back(tiebreak::entry_of(a));
  }
  if (!foreign) return tiebreak::Outcome::kSame;
  std::vector<tiebreak::Entry> mine;
  for (Pmdnsdr r : ours) mine.push_back(tiebreak::entry_of(*r, plain_class(d)));
  return tiebreak::compare(std::move(mine), std::move(theirs));
}

// Lost the tie-break: every record of the name still probing waits a second
// and probes again (section 8.2), so that a stale probe echoed back costs no
// name, and the winner has meanwhile finished and answers. Losing again
// after probing anew gives the name up. The wait holds back every probe of
// the engine, which only delays unrelated names by as much.
void defer_probes(pmdnsd_struct d, const tmdnsdr_struct& lost, std::vector<Pmdnsdr>& conflicts) {
  bool deferred = false;
  for (Pmdnsdr o = find_first(d, lost.hash, lost.rr.name, kTypeANY, true); o;
       o = find_from(o->next.get(), lost.hash, lost.rr.name, kTypeANY, true)) {
    if (!still_probing(*o) || !o->data_set) continue;
    if (o->lost_tie_break) {
      // Still waiting, this is the same contest; probed anew, it is lost twice.
      if (o->unique != kBeforeFirstProbe && std::find(conflicts.begin(), conflicts.end(), o) == conflicts.end())
        conflicts.push_back(o);
      continue;
    }
    o->lost_tie_break = true;
    o->unique = kBeforeFirstProbe;
    deferred = true;
  }
  const timeval again = after(d->now, kTieBreakWaitUs);
  if (deferred && us_until(again, d->probe) > 0) d->probe = again;
}

// RFC 6762 section 11: a unicast reply goes only to an asker on a network
// this host is attached to, and only to the address and port the question
// came from, so that no question can aim a reply at a third party.
void queue_unicast(pmdnsd_struct d, const tmessage& m, const MdnsPeer& from, Pmdnsdr r, std::uint16_t qtype) {
  if (from.port == 0 || from.kind == MdnsPeer::Kind::kGroup) return;
  if (!d->on_link.check || !d->on_link.check(d->on_link.context, from)) return;
  if (d->unicast_count >= kMaxPendingUnicast) return;
  std::unique_ptr<tunicast>* link = &d->uanswers;
  for (; *link; link = &(*link)->next) {
    const tunicast& u = **link;
    if (u.id == m.id && u.to == from && u.r == r && u.qtype == qtype) return;
  }
  auto u = std::make_unique<tunicast>();
  u->id = m.id;
  u->to = from;
  u->qtype = qtype;
  u->r = r;
  *link = std::move(u);
  ++d->unicast_count;
}

void schedule_answer(pmdnsd_struct d, Pmdnsdr r, bool truncated) {
  if (r->on == PublishList::kPublish) {
    d->publish = d->now;  // the next announcement answers it
    return;
  }
  // RFC 6762 section 7.2: the asker's known answers go on in the datagrams
  // that follow, which may list this one; they come within 400 to 500 ms.
  if (truncated) {
    const timeval at = after(d->now, truncated_delay_us(d->now));
    if (!d->a_pause || us_until(at, d->pause) > 0) d->pause = at;
    return put_on(d, r, PublishList::kPause);
  }
  if (r->unique) return put_on(d, r, PublishList::kNow);  // RFC 6762 section 6: nobody else holds it
  // RFC 6762 section 6: several hosts may hold a shared record, so each waits
  // 20 to 120 ms. A later question never puts off an answer already waiting.
  if (!d->a_pause) d->pause = after(d->now, shared_delay_us(d->now));
  put_on(d, r, PublishList::kPause);
}

// RFC 6762 section 7.2: known answers without a question carry on those of a
// question with the TC bit; an answer waiting that they list is not given.
void take_known_answers(pmdnsd_struct d, const tmessage& m) {
  for (Pmdnsdr r = d->a_pause, next; r != nullptr; r = next) {
    next = r->list;
    if (known_answer(d, m, *r)) take_off(d, r);
  }
}

// --- conflicts ------------------------------------------------------------

void note_conflict(pmdnsd_struct d) {
  if (d->conflict_message == d->received) return;  // the message is counted
  d->conflict_message = d->received;
  if (d->conflicts.size() == kConflictBurst) d->conflicts.erase(d->conflicts.begin());
  d->conflicts.push_back(d->now);
  if (d->conflicts.size() == kConflictBurst && us_until(d->conflicts.back(), d->conflicts.front()) <= kConflictWindowUs)
    d->probe_back_off = true;
}

// When probing that starts now sends its first probe: a wait counts from
// the clock, not from the engine's last call.
void start_probing(pmdnsd_struct d) {
  if (d->probing) return;  // records joining probes under way wait for their next round
  if (d->probe_back_off) {
    records::read_clock(d);
    d->probe_back_off = us_until(after(d->conflicts.back(), kConflictWindowUs), d->now) > 0;
  }
  d->probe = d->probe_back_off ? after(d->now, kProbeBackOffUs) : d->now;
}

// Every record of r's name and type, which the conflict puts in question.
void probe_again(pmdnsd_struct d, const tmdnsdr_struct& r) {
  for (Pmdnsdr o = find_first(d, r.hash, r.rr.name, r.rr._type, false); o;
       o = find_from(o->next.get(), r.hash, r.rr.name, r.rr._type, false)) {
    if (!o->unique || !o->data_set || still_probing(*o)) continue;
    drop_unicast(d, o);
    o->unique = kBeforeFirstProbe;
    start_probing(d);
    put_on(d, o, PublishList::kProbing);
  }
}

void report(pmdnsd_struct d, const std::vector<Pmdnsdr>& records, std::int32_t res) {
  if (res == 0 && !records.empty()) note_conflict(d);
  for (Pmdnsdr r : records)
    if (r->pubresult) r->pubresult(res, r->rr.name, r->rr._type, r->arg);
}

// --- creating -------------------------------------------------------------

Pmdnsdr create(pmdnsd_struct d, const char* name, std::uint16_t type, std::uint32_t ttl, std::uint16_t dontkill) {
  if (!d || d->shutdown) return nullptr;
  std::optional<std::string> text = canonical_name(name);
  if (!text || text->empty() || !fits_datagram(*text, 0)) return nullptr;
  auto r = std::make_unique<tmdnsdr_struct>();
  r->name_text = std::move(*text);
  r->rr.name = r->name_text.c_str();
  r->rr._type = type;
  r->rr.ttl = ttl;
  r->rr.dontkill = dontkill;
  r->hash = engine_hash(r->rr.name);
  std::unique_ptr<tmdnsdr_struct>& head = d->_published[r->hash % kPublishedBuckets];
  r->next = std::move(head);
  head = std::move(r);
  return head.get();
}

bool settable(const tmdnsd_struct* d, const tmdnsdr_struct* r) { return d && r && !d->shutdown && !r->withdrawn; }

void data_changed(pmdnsd_struct d, Pmdnsdr r) {
  r->data_set = true;
  if (!still_probing(*r)) announce_anew(d, r);  // a probing record carries it in its next probes
}

bool set_target(Pmdnsdr r, const char* name) {
  std::optional<std::string> text = canonical_name(name);
  const std::size_t fixed = r->rr._type == kTypeSRV ? 6 : 0;
  if (!text || !fits_datagram(r->name_text, fixed + name_bound(*text))) return false;
  r->rdname_text = std::move(*text);
  r->rr.rdname = r->rdname_text.c_str();
  return true;
}

}  // namespace

Pmdnsdr engine_shared(pmdnsd_struct d, const char* name, std::uint16_t type, std::uint32_t ttl,
                      std::uint16_t dontkill) {
  return create(d, name, type, ttl, dontkill);
}

Pmdnsdr engine_unique(pmdnsd_struct d, const char* name, std::uint16_t type, std::uint32_t ttl, tpubresult pubresult,
                      void* arg) {
  Pmdnsdr r = create(d, name, type, ttl, 0);
  if (!r) return nullptr;
  r->pubresult = pubresult;
  r->arg = arg;
  r->unique = kBeforeFirstProbe;
  // A record joining probes under way waits for their next round, so that
  // the records already probing keep their 250 ms spacing.
  start_probing(d);
  put_on(d, r, PublishList::kProbing);
  return r;
}

bool engine_set_raw(pmdnsd_struct d, Pmdnsdr r, const std::uint8_t* data, std::int32_t length) {
  if (!settable(d, r) || length < 0 || length > 0xFFFF || (length > 0 && !data)) return false;
  if (!fits_datagram(r->name_text, static_cast<std::size_t>(length))) return false;
  r->rdata_bytes.assign(data, data + length);
  r->rr.rdata = r->rdata_bytes.empty() ? nullptr : r->rdata_bytes.data();
  r->rr.rdlen = static_cast<std::uint16_t>(length);
  data_changed(d, r);
  return true;
}

bool engine_set_host(pmdnsd_struct d, Pmdnsdr r, const char* name) {
  if (!settable(d, r) || !set_target(r, name)) return false;
  data_changed(d, r);
  return true;
}

bool engine_set_srv(pmdnsd_struct d, Pmdnsdr r, std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                    const char* name) {
  if (!settable(d, r) || !set_target(r, name)) return false;
  r->rr.srv = TSRV{priority, weight, port};
  data_changed(d, r);
  return true;
}

void engine_withdraw(pmdnsd_struct d, Pmdnsdr r, bool goodbye) {
  if (!d || !r || r->withdrawn) return;
  drop_unicast(d, r);
  if (!goodbye || !r->sent || r->rr.dontkill || held_elsewhere(d, *r)) return free_record(d, r);
  r->withdrawn = true;
  r->pubresult = nullptr;
  r->rr.ttl = 0;
  put_on(d, r, PublishList::kNow);  // RFC 6762 section 10.1
}

void engine_set_on_link(pmdnsd_struct d, EngineOnLink on_link) {
  if (d) d->on_link = on_link;
}

bool engine_probing(Pmdnsdr r) { return r != nullptr && still_probing(*r); }

bool engine_holds(pmdnsd_struct d, const tresource& heard) {
  if (!d || !heard.name) return false;
  const std::uint32_t hash = engine_hash(heard.name);
  for (Pmdnsdr p = find_first(d, hash, heard.name, heard._type, false); p;
       p = find_from(p->next.get(), hash, heard.name, heard._type, false))
    if (p->data_set && dns::ClassOf(heard._class) == d->_class && engine_same_data(heard, p->rr)) return true;
  return false;
}

namespace publish {

void answer_questions(pmdnsd_struct d, const tmessage& m, const MdnsPeer& from) {
  // RFC 6762 section 18.3 and 18.11: only a standard query without error is answered.
  if (m.header.opcode != 0 || m.header.rcode != 0) return;
  if (m.qd == nullptr || m.qdcount == 0) return take_known_answers(d, m);
  const bool legacy = !from_mdns_port(from.port);  // RFC 6762 section 6.7
  std::vector<Pmdnsdr> conflicts;
  for (int i = 0; i < m.qdcount; ++i) {
    const tquestion& q = m.qd[i];
    if (!q.name || dns::ClassOf(q._class) != d->_class) continue;
    const std::uint32_t hash = engine_hash(q.name);
    bool unicast_tried = false;
    std::vector<Pmdnsdr> probing;
    // RFC 6762 section 6: a question of type ANY asks for every type of the name.
    for (Pmdnsdr r = find_first(d, hash, q.name, q._type, true); r;
         r = find_from(r->next.get(), hash, q.name, q._type, true)) {
      if (still_probing(*r)) {
        // Not ours yet, so not answered; another host's probe may contest it.
        if (r->data_set) probing.push_back(r);
        continue;
      }
      if (!r->data_set) continue;
      if (!unicast_tried && (legacy || dns::WantsUnicast(q._class))) {
        queue_unicast(d, m, from, r, q._type);
        unicast_tried = true;
      }
      if (!known_answer(d, m, *r)) schedule_answer(d, r, m.header.tc != 0);
    }
    if (!probing.empty() && contest(d, m, q, probing) == tiebreak::Outcome::kTheirsLater)
      defer_probes(d, *probing.front(), conflicts);
  }
  report(d, conflicts, 0);
}

void watch_answer(pmdnsd_struct d, const tresource& r) {
  // A goodbye gives the name up, so it never conflicts.
  if (!r.name || r.ttl == 0 || dns::ClassOf(r._class) != d->_class) return;
  const std::uint32_t hash = engine_hash(r.name);
  Pmdnsdr p = find_first(d, hash, r.name, r._type, false);
  while (p && !(p->unique && p->data_set)) p = find_from(p->next.get(), hash, r.name, r._type, false);
  if (!p || host_holds(d, r)) return;
  // RFC 6762 section 9: a record already ours goes back to probing; only a
  // conflict heard while probing gives the name up, so that one stale or
  // stray answer costs no name.
  if (!still_probing(*p)) return probe_again(d, *p);
  // Put back to probing and not asked yet: the same news again (a datagram
  // heard twice, or the other host repeating itself), not an answer to us.
  if (p->sent && p->unique == kBeforeFirstProbe) return;
  report(d, {p}, 0);
}

std::int32_t next_answers(pmdnsd_struct d, tmessage* m, MdnsPeer* to) {
  if (unicast_reply(d, m, to)) return 1;
  std::int32_t written = send_list(d, m, PublishList::kNow);
  written += announce(d, m);
  if (!d->shutdown && d->a_pause && reached(d, d->pause)) written += send_list(d, m, PublishList::kPause);
  return written;
}

std::int32_t next_probes(pmdnsd_struct d, tmessage* m) {
  if (!d->probing || !reached(d, d->probe)) return 0;
  std::vector<Pmdnsdr> passed;
  for (Pmdnsdr r = d->probing, next; r; r = next) {
    next = r->list;
    if (r->unique < kAfterThirdProbe) continue;
    take_off(d, r);
    r->unique = kProbed;
    r->lost_tie_break = false;
    passed.push_back(r);
  }
  for (Pmdnsdr r : passed) announce_anew(d, r);
  // As many probes as the frame allows; the rest wait for the next round.
  auto used = static_cast<std::size_t>(dns_message_length(m));
  const auto frame = static_cast<std::size_t>(std::max(d->frame, 0));
  std::int32_t count = 0;
  Pmdnsdr end = d->probing;
  for (; end; end = end->list, ++count) {
    const std::size_t size = question_bound(*end) + record_bound(*end);
    if (used + size > static_cast<std::size_t>(dns::kPacketSize) || (count > 0 && used + size >= frame)) break;
    used += size;
  }
  // RFC 6762 section 8.1: the question asks whether anyone holds the name;
  // the authority section shows the data this host means to hold.
  // One question for a name and type, however many records of it (a host's
  // addresses) are probed.
  for (Pmdnsdr r = d->probing; r != end; r = r->list) {
    bool asked = false;
    for (Pmdnsdr o = d->probing; o != r && !asked; o = o->list)
      asked = o->rr._type == r->rr._type && records::same_name(o->hash, o->rr.name, r->hash, r->rr.name);
    if (!asked) dns_message_add_question(m, r->rr.name, r->rr._type, plain_class(d));
  }
  for (Pmdnsdr r = d->probing; r != end; r = r->list) {
    ++r->unique;
    dns_message_add_authority(m, r->rr.name, r->rr._type, plain_class(d), r->rr.ttl);
    put_data(m, *r);
  }
  if (count > 0) d->probe = after(d->now, kProbeIntervalUs);
  report(d, passed, 1);
  return count;
}

bool due_now(const tmdnsd_struct* d) { return d->uanswers != nullptr || d->a_now != nullptr; }

std::optional<std::int64_t> wait_us(const tmdnsd_struct* d) {
  std::optional<std::int64_t> soonest;
  const auto consider = [&](bool pending, const timeval& at) {
    if (!pending) return;
    const std::int64_t us = std::max<std::int64_t>(us_until(at, d->now), 0);
    if (!soonest || us < *soonest) soonest = us;
  };
  consider(d->a_pause != nullptr, d->pause);
  consider(d->probing != nullptr, d->probe);
  consider(d->a_publish != nullptr, d->publish);
  return soonest;
}

void goodbyes(pmdnsd_struct d) {
  if (d->shutdown) return;  // said once
  for (PublishList which : {PublishList::kProbing, PublishList::kNow, PublishList::kPause, PublishList::kPublish})
    clear_list(d, which);
  for (std::unique_ptr<tmdnsdr_struct>& bucket : d->_published)
    for (Pmdnsdr r = bucket.get(); r; r = r->next.get()) {
      if (r->rr.dontkill) continue;
      r->rr.ttl = 0;                                 // replies still pending say so too
      if (r->sent) put_on(d, r, PublishList::kNow);  // RFC 6762 section 10.1
    }
}

}  // namespace publish
}  // namespace quorvel
