#include "dnswire/mdns_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "dnswire/mdns_cache.h"
#include "dnswire/mdns_publish.h"
#include "dnswire/mdns_question_schedule.h"
#include "dnswire/mdns_records.h"

namespace quorvel {
namespace {

constexpr std::int64_t kSweepInterval = 86400;

using records::now_sec;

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

using records::read_clock;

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

timeval engine_normalise(std::int64_t sec, std::int64_t usec) {
  if (usec > 1000000) {
    const std::int64_t carry = (usec - 1) / 1000000;
    sec += carry;
    usec -= carry * 1000000;
  }
  return timeval{sec, static_cast<std::int32_t>(usec)};
}

pmdnsd_struct engine_new(std::int32_t cls, std::int32_t frame, EngineClock clock) {
  if (clock.read == nullptr) return nullptr;
  auto d = std::make_unique<tmdnsd_struct>();
  d->clock = clock;
  read_clock(d.get());
  d->expireall = records::deadline(now_sec(d.get()) + kSweepInterval);
  d->_class = cls;
  d->frame = frame;
  return d.release();
}

void engine_query(pmdnsd_struct d, const char* name, std::int32_t type, TANSWER answer, void* arg) {
  if (!d || !name) return;
  CallScope scope(d);
  const std::uint32_t hash = engine_hash(name);
  PQuery q = cache::find_query(d, hash, name, type);
  if (!q) {
    if (!answer) return;
    q = cache::add_query(d, hash, name, type);
    schedule::start(d, q);
  }
  if (answer) {
    q->Answer = answer;
    q->arg = arg;
  } else {
    cache::drop_query(d, q);
  }
}

void engine_receive(pmdnsd_struct d, tmessage* m, const MdnsPeer& from) {
  if (!d || !m || d->shutdown) return;
  CallScope scope(d);
  read_clock(d);
  ++d->received;
  if (m->header.qr != 1) return publish::answer_questions(d, *m, from);
  if (m->an)
    for (int i = 0; i < m->ancount; ++i) {
      publish::watch_answer(d, m->an[i]);
      cache::insert_record(d, m->an[i], from);
    }
  if (m->ar)
    for (int i = 0; i < m->arcount; ++i) cache::insert_record(d, m->ar[i], from);
  schedule::ask_for_new_types(d, *m);
}

void engine_hand_over(pmdnsd_struct d, const char* name, std::int32_t type, TANSWER answer, void* arg) {
  if (!d || !name || !answer) return;
  CallScope scope(d);
  const std::uint32_t hash = engine_hash(name);
  const PQuery q = cache::find_query(d, hash, name, type);
  if (!q || !q->answered_cached) return;
  const std::int64_t now = now_sec(d);
  for (tcacheentry* e = cache::first(d, hash, name, type); e; e = cache::next(e, type))
    if (records::well_within_ttl(now, e->rr.ttl)) answer(&e->rr, arg, 1);
}

void engine_hand_over_now(pmdnsd_struct d, const char* name, std::int32_t type) {
  if (!d || !name) return;
  CallScope scope(d);
  read_clock(d);
  const PQuery q = cache::find_query(d, engine_hash(name), name, type);
  if (q && !q->answered_cached) schedule::hand_over_cached(d, q);
}

void engine_requery(pmdnsd_struct d) {
  if (!d || d->shutdown) return;
  CallScope scope(d);
  read_clock(d);
  schedule::restart_all(d);
}

void engine_refresh(pmdnsd_struct d) {
  if (!d || d->shutdown) return;
  CallScope scope(d);
  read_clock(d);
  schedule::refresh_all(d);
}

void engine_forget_cache(pmdnsd_struct d) {
  if (!d) return;
  CallScope scope(d);
  read_clock(d);
  cache::forget_all(d);
}

std::int32_t engine_next_packet(pmdnsd_struct d, tmessage* m, MdnsPeer* to) {
  if (!d || !m) return 0;
  CallScope scope(d);
  read_clock(d);
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  MdnsPeer group;
  if (to) *to = group;
  // The rest of a question's known answers follow it at once.
  if (!d->known_answers.empty()) return schedule::continue_known_answers(d, m);
  m->header.qr = 1;
  m->header.aa = 1;
  std::int32_t count = publish::next_answers(d, m, to);
  if (count > 0 || d->shutdown) return count;
  m->header.qr = 0;
  m->header.aa = 0;
  count = publish::next_probes(d, m);
  if (count > 0) return count;
  cache::expire_goodbyes(d);
  if (records::reached(d, schedule::check_at(d))) count = schedule::examine_queries(d, m);
  // At the sweep's own second already: the wake-up aims at that second, and
  // waiting for the next one would only spin.
  if (now_sec(d) >= d->expireall) cache::full_sweep(d);
  return count;
}

timeval* engine_next_wakeup(pmdnsd_struct d) {
  d->sleep = timeval{0, 0};
  if (publish::due_now(d) || !d->known_answers.empty()) return &d->sleep;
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
  d->known_answers.clear();
  d->shutdown = 1;
}

void engine_free(pmdnsd_struct d) { std::unique_ptr<tmdnsd_struct> owned(d); }

}  // namespace quorvel
