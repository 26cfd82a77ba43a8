/*
 * Decides when each DNS question is asked, of which server, and what its listeners hear; it opens
 * no socket and reads no clock, for the caller passes in the time and carries the messages.
 * Listeners share a question by folded name and type. Ask makes one due, TakeDue starts its round
 * and yields the queries, Receive or TcpFailed moves it on, and MsUntilDue tells when to call
 * TakeDue again. A round ends in Answer or in EndSilent, and both set the time of the next. There
 * is no lock here, so the caller must keep calls from overlapping.
 */
#include "mdnsbackend/unicast_questions.h"

#include <algorithm>

namespace quorvel {

namespace {

using unicast::Record;

bool SameAddress(const platform::SocketAddress& a, const platform::SocketAddress& b) {
  return a.ip == b.ip && a.port == b.port;
}

// The TTL is left out, so an answer that merely renews it is no change to the listeners.
bool SameRecord(const Record& a, const Record& b) {
  return a.type == b.type && a.rdata == b.rdata && unicast::SameName(a.name, b.name);
}

std::int64_t Clamp(std::int64_t ms) {
  return std::clamp(ms, UnicastQuestions::kShortestRefreshMs, UnicastQuestions::kLongestRefreshMs);
}

constexpr std::int64_t kMsPerSecond = 1000;

}  // namespace

UnicastQuestions::UnicastQuestions(UnicastPolicy policy, std::function<std::uint16_t()> random_id)
    : policy_(std::move(policy)), random_id_(std::move(random_id)) {}

void UnicastQuestions::Ask(UnicastListener* listener, const std::string& name, std::uint16_t type,
                           std::int64_t now_ms) {
  Question& q = questions_[{unicast::FoldCase(name), type}];
  // A question just made by operator[] is due at once; one that exists keeps its own timing.
  if (q.listeners.empty() && q.name.empty()) {
    q.name = name;
    q.type = type;
    q.next_ms = now_ms;
  }
  if (std::find(q.listeners.begin(), q.listeners.end(), listener) != q.listeners.end()) return;
  q.listeners.push_back(listener);
  // A listener that joins hears what is known, as if it had been asked.
  for (const Held& h : q.held) listener->OnRecord(h.record, true);
  if (q.answered) listener->OnSettled(q.name, q.type, true);
}

void UnicastQuestions::Forget(UnicastListener* listener) {
  for (auto it = questions_.begin(); it != questions_.end();) {
    std::erase(it->second.listeners, listener);
    // A question without listeners goes at once, and an answer still under way then finds no
    // sender.
    it = it->second.listeners.empty() ? questions_.erase(it) : std::next(it);
  }
}

void UnicastQuestions::Try(Question& q, std::int64_t now_ms, std::vector<Outgoing>& out) {
  const std::size_t servers = policy_.servers.size();
  // With two servers the fourth try (attempt 3) is in round 1 and goes to the second server,
  // waiting twice first_wait_ms. The shift stops at 8.
  const auto round = static_cast<std::size_t>(q.attempt) / servers;
  Sent sent{random_id_(), policy_.servers[static_cast<std::size_t>(q.attempt) % servers]};
  const std::uint16_t edns = q.no_edns ? 0 : policy_.edns_udp_size;
  auto query = unicast::BuildQuery(sent.id, q.name, q.type, dns::kClassIN, {policy_.recursion_desired, edns});
  // Moved on before the query is checked, so that a name that cannot be encoded runs out of tries
  // instead of being tried at every call.
  ++q.attempt;
  q.deadline_ms = now_ms + (policy_.first_wait_ms << std::min<std::size_t>(round, 8));
  if (!query) return;  // a name that cannot be asked stays silent
  q.sent.push_back(sent);
  out.push_back({sent.id, sent.to, std::move(*query), false});
}

std::vector<UnicastQuestions::Outgoing> UnicastQuestions::TakeDue(std::int64_t now_ms) {
  std::vector<Outgoing> out;
  if (policy_.servers.empty()) return out;
  const int tries = policy_.rounds * static_cast<int>(policy_.servers.size());
  for (auto& [key, q] : questions_) {
    if (!q.in_round) {
      // A round that starts keeps what is held until it ends: an answer
      // that repeats it changes nothing the listeners see.
      if (now_ms < q.next_ms) {
        // Between rounds, old records leave as their time runs out. next_ms is tested first, so a
        // record due for refresh and expiry at the same moment is asked for again and not reported
        // gone.
        Expire(q, now_ms);
        continue;
      }
      q.in_round = true;
      q.said_silent = false;
      q.attempt = 0;
      q.sent.clear();
      q.tcp_due = q.tcp_asked = false;
      Try(q, now_ms, out);
      continue;
    }
    if (q.tcp_due) {
      // No deadline runs here: the question stays so until Receive takes the TCP answer, TcpFailed
      // is called or its listeners leave.
      if (q.tcp_asked) continue;  // waits for the exchange's end
      q.tcp_asked = true;
      auto query = unicast::BuildQuery(q.tcp.id, q.name, q.type, dns::kClassIN, {policy_.recursion_desired, 0});
      if (query) out.push_back({q.tcp.id, q.tcp.to, std::move(*query), true});
      continue;
    }
    if (now_ms < q.deadline_ms) continue;
    // Said as soon as every server had its first try, so that the user
    // hears of it within seconds; the tries go on.
    if (q.attempt >= static_cast<int>(policy_.servers.size())) SaySilent(q);
    if (q.attempt < tries) {
      Try(q, now_ms, out);
    } else {
      EndSilent(q, now_ms);
    }
  }
  return out;
}

// Returns -1 when nothing is timed, and 0 for what is overdue. A running TCP exchange adds no
// time, as its end comes through a call.
std::int64_t UnicastQuestions::MsUntilDue(std::int64_t now_ms) const {
  if (policy_.servers.empty()) return -1;
  std::int64_t soonest = -1;
  const auto consider = [&](std::int64_t at) {
    const std::int64_t ms = std::max<std::int64_t>(at - now_ms, 0);
    if (soonest < 0 || ms < soonest) soonest = ms;
  };
  for (const auto& [key, q] : questions_) {
    if (!q.in_round) {
      consider(q.next_ms);
      for (const Held& h : q.held) consider(h.expires_ms);
    } else if (q.tcp_due) {
      if (!q.tcp_asked) consider(now_ms);
    } else {
      consider(q.deadline_ms);
    }
  }
  return soonest;
}

UnicastQuestions::Question* UnicastQuestions::Sender(std::uint16_t id, const platform::SocketAddress& from, bool tcp) {
  for (auto& [key, q] : questions_) {
    if (!q.in_round) continue;
    if (tcp) {
      if (q.tcp_asked && q.tcp.id == id && SameAddress(q.tcp.to, from)) return &q;
      continue;
    }
    // A late answer to an earlier try of this round counts as well.
    const bool ours =
        std::any_of(q.sent.begin(), q.sent.end(), [&](const Sent& s) { return s.id == id && SameAddress(s.to, from); });
    if (ours) return &q;
  }
  return nullptr;
}

void UnicastQuestions::Receive(const std::uint8_t* data, std::size_t length, const platform::SocketAddress& from,
                               bool tcp, std::int64_t now_ms) {
  const auto m = unicast::ParseMessage(data, length);
  if (!m || !m->header.response || m->header.opcode != dns::kOpcodeQuery) return;
  Question* q = Sender(m->header.id, from, tcp);
  // Once TCP has been chosen, UDP answers to earlier tries are ignored.
  if (q == nullptr || q->tcp_due != tcp) return;
  // RFC 5452 section 9.1: the answer must echo the question asked.
  if (m->questions.size() != 1 || m->questions[0].type != q->type || !unicast::SameName(m->questions[0].name, q->name))
    return;
  if (m->header.truncated && !tcp && policy_.tcp_fallback) {
    q->tcp_due = true;
    q->tcp = {random_id_(), from};
    return;
  }
  switch (m->header.rcode) {
    case dns::kRcodeNoError:
    // NXDOMAIN is an answer too: when it brings no matching records, what was held is reported
    // gone.
    case dns::kRcodeNxDomain: Answer(*q, *m, now_ms); return;
    case dns::kRcodeFormErr:
      // RFC 6891 section 7: a server that cannot read the OPT record is asked without it.
      if (!q->no_edns && policy_.edns_udp_size != 0) q->no_edns = true;
      break;
    default: break;
  }
  // The next server (or the next round) is tried at once.
  q->tcp_due = q->tcp_asked = false;
  // TakeDue acts on this at its next call; with the tries used up it ends the round as silent.
  q->deadline_ms = now_ms;
}

void UnicastQuestions::TcpFailed(std::uint16_t id, std::int64_t now_ms) {
  for (auto& [key, q] : questions_) {
    if (!q.in_round || !q.tcp_asked || q.tcp.id != id) continue;
    q.tcp_due = q.tcp_asked = false;
    q.deadline_ms = now_ms;
  }
}

void UnicastQuestions::Refresh(std::int64_t now_ms) {
  for (auto& [key, q] : questions_) {
    if (!q.in_round) q.next_ms = now_ms;
  }
}

std::vector<Record> UnicastQuestions::Records(const Question& q, const unicast::Message& m) {
  std::vector<Record> out;
  std::string owner = q.name;
  // Bounded: each pass follows one alias.
  for (int hop = 0; hop <= kMaxAliasHops; ++hop) {
    const Record* alias = nullptr;
    for (const Record& r : m.answers) {
      if (!unicast::SameName(r.name, owner) || dns::ClassOf(r.cls) != dns::kClassIN) continue;
      if (r.type == q.type) {
        const bool twice = std::any_of(out.begin(), out.end(), [&](const Record& o) { return SameRecord(o, r); });
        if (!twice) out.push_back(r);
      } else if (r.type == dns::kTypeCNAME && alias == nullptr) {
        alias = &r;
      }
    }
    if (!out.empty() || alias == nullptr) break;
    const auto target = unicast::NameData(*alias);
    if (!target) break;
    owner = *target;
  }
  return out;
}

std::int64_t UnicastQuestions::RefreshMs(const std::vector<Record>& records, const unicast::Message& m) {
  if (!records.empty()) {
    std::uint32_t shortest = records.front().ttl;
    for (const Record& r : records) shortest = std::min(shortest, r.ttl);
    // TTLs of 300 and 60 give 60,000 ms before clamping. The value is widened first, since a
    // 32-bit product could overflow.
    return Clamp(std::int64_t{shortest} * kMsPerSecond);
  }
  // RFC 2308 section 5: a negative answer holds for the smaller of the SOA's
  // TTL and its minimum field.
  for (const Record& r : m.authority) {
    if (const auto soa = unicast::ParseSoa(r)) return Clamp(std::int64_t{std::min(r.ttl, soa->minimum)} * kMsPerSecond);
  }
  return kNegativeRefreshMs;
}

void UnicastQuestions::Answer(Question& q, const unicast::Message& m, std::int64_t now_ms) {
  const std::vector<Record> fresh = Records(q, m);
  // Listeners may be told in any order; a copy, since a listener never
  // changes the list, but the records below are replaced.
  const std::vector<UnicastListener*> listeners = q.listeners;
  // With A and B held and B and C fresh, A is told as gone, then C as new; B only gets a new
  // expiry. Removals come first, so that a replaced record's successor is what listeners hear
  // last.
  for (const Held& h : q.held) {
    const bool stays =
        std::any_of(fresh.begin(), fresh.end(), [&](const Record& r) { return SameRecord(r, h.record); });
    if (stays) continue;
    Record gone = h.record;
    gone.ttl = 0;
    for (UnicastListener* l : listeners) l->OnRecord(gone, false);
  }
  std::vector<Held> held;
  for (const Record& r : fresh) {
    const bool known =
        std::any_of(q.held.begin(), q.held.end(), [&](const Held& h) { return SameRecord(r, h.record); });
    if (!known) {
      for (UnicastListener* l : listeners) l->OnRecord(r, true);
    }
    held.push_back({r, now_ms + std::int64_t{r.ttl} * kMsPerSecond});
  }
  q.held = std::move(held);
  q.answered = true;
  q.in_round = false;
  q.silent_rounds = 0;
  q.next_ms = now_ms + RefreshMs(fresh, m);
  // Comes last, so that a listener has the records before it learns that the question is settled.
  for (UnicastListener* l : listeners) l->OnSettled(q.name, q.type, true);
}

void UnicastQuestions::EndSilent(Question& q, std::int64_t now_ms) {
  q.in_round = false;
  // The pause doubles with each silent round in a row, from kFirstRetryAfterSilenceMs up to
  // kLongestRetryAfterSilenceMs; the cap of 8 keeps the shift in range. An answer sets the count
  // back to zero.
  const int doublings = std::min(q.silent_rounds, 8);
  ++q.silent_rounds;
  q.next_ms = now_ms + std::min(kFirstRetryAfterSilenceMs << doublings, kLongestRetryAfterSilenceMs);
  Expire(q, now_ms);
  SaySilent(q);
}

void UnicastQuestions::SaySilent(Question& q) {
  // Told once per round, though TakeDue comes here at every timeout after the first pass. Held
  // records are left alone: silence does not remove them, their TTL does.
  if (q.said_silent) return;
  q.said_silent = true;
  const std::vector<UnicastListener*> listeners = q.listeners;
  for (UnicastListener* l : listeners) l->OnSettled(q.name, q.type, false);
}

void UnicastQuestions::Expire(Question& q, std::int64_t now_ms) {
  // What outlived its TTL without being answered again is gone.
  std::vector<Held> kept;
  for (Held& h : q.held) {
    // A record expiring exactly now counts as gone.
    if (h.expires_ms > now_ms) {
      kept.push_back(std::move(h));
      continue;
    }
    h.record.ttl = 0;
    for (UnicastListener* l : q.listeners) l->OnRecord(h.record, false);
  }
  q.held = std::move(kept);
}

}  // namespace quorvel
