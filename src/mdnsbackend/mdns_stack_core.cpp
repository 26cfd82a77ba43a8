#include "mdnsbackend/mdns_stack_core.h"

#include <algorithm>
#include <limits>
#include <new>

#include "mdnsbackend/dns_names.h"
#include "mdnsbackend/mdns_instance.h"

namespace quorvel {

namespace {

constexpr std::int32_t kEngineClass = 1;  // IN
constexpr std::int32_t kEngineFrame = 1000;

// The engine's wake-up in whole milliseconds, rounded up.
std::int64_t WakeupMs(const timeval* t) {
  if (t == nullptr || t->tv_sec < 0) return 0;
  constexpr std::int64_t kMaxMs = std::numeric_limits<std::int32_t>::max();
  if (t->tv_sec >= kMaxMs / 1000) return kMaxMs;
  const std::int64_t ms = t->tv_sec * 1000 + (std::max(t->tv_usec, 0) + 999) / 1000;
  return std::min(ms, kMaxMs);
}

}  // namespace

MdnsStackCore::MdnsStackCore(EngineClock clock) : engine_(engine_new(kEngineClass, kEngineFrame, clock)) {
  if (engine_ == nullptr) throw std::bad_alloc();
}

MdnsStackCore::~MdnsStackCore() { engine_free(engine_); }

void MdnsStackCore::Add(TmDNS* op, const std::vector<StackQuery>& queries) {
  std::vector<Listeners*>& joined = ops_[op];
  for (const StackQuery& q : queries) {
    auto& slot = listeners_[Key{q.name, q.type}];
    const bool first = slot == nullptr;
    if (first) slot = std::make_unique<Listeners>(Listeners{q, {}});
    if (std::find(slot->ops.begin(), slot->ops.end(), op) != slot->ops.end()) continue;
    slot->ops.push_back(op);
    joined.push_back(slot.get());
    if (first) {
      // What is cached is handed over at once; the question follows.
      engine_query(engine_, q.name.c_str(), q.type, &FanOut, slot.get());
      engine_hand_over_now(engine_, q.name.c_str(), q.type);
    } else {
      engine_hand_over(engine_, q.name.c_str(), q.type, &HandTo, op);
    }
  }
}

void MdnsStackCore::Remove(TmDNS* op) {
  const auto it = ops_.find(op);
  if (it == ops_.end()) return;
  for (Listeners* l : it->second) {
    std::erase(l->ops, op);
    if (!l->ops.empty()) continue;
    engine_query(engine_, l->query.name.c_str(), l->query.type, nullptr, nullptr);
    listeners_.erase(Key{l->query.name, l->query.type});
  }
  ops_.erase(it);
}

std::int32_t MdnsStackCore::FanOut(Pmdnsda answer, void* listeners, std::int32_t add) {
  if (answer == nullptr) return 0;
  for (TmDNS* op : static_cast<Listeners*>(listeners)->ops) op->OnAnswer(*answer, add != 0);
  return 0;
}

std::int32_t MdnsStackCore::HandTo(Pmdnsda answer, void* op, std::int32_t add) {
  if (answer != nullptr) static_cast<TmDNS*>(op)->OnAnswer(*answer, add != 0);
  return 0;
}

void MdnsStackCore::Receive(tmessage* m, std::uint32_t ip, std::uint16_t port) {
  engine_receive(engine_, m, ip, port);
  if (m->header.qr == 1) AskForNewTypes(*m);
}

// A responder announces a new service's PTR, SRV and TXT but need not
// announce the PTR that lists its type under the service-type query (RFC
// 6763 section 9); that query, gone quiet in its doubling gaps, would find
// the type only much later. A PTR owned by a type the query has not listed
// makes it ask again soon, and the responder then answers it.
void MdnsStackCore::AskForNewTypes(const tmessage& m) {
  const auto scan = [this](const tresource* records, int count) {
    for (int i = 0; records != nullptr && i < count; ++i) {
      const tresource& r = records[i];
      if (r._type != dns::kTypePTR || r.name == nullptr) continue;
      const std::string query = ServiceTypeQueryFor(r.name);
      if (query.empty() || listeners_.count({query, dns::kTypePTR}) == 0) continue;
      engine_ask_soon(engine_, query.c_str(), dns::kTypePTR, WithDot(r.name).c_str());
    }
  };
  scan(m.an, m.ancount);
  scan(m.ar, m.arcount);
}



std::int32_t MdnsStackCore::NextPacket(tmessage* m, std::uint32_t* ip, std::uint16_t* port) {
  return engine_next_packet(engine_, m, ip, port);
}

std::int64_t MdnsStackCore::MsUntilDue(std::int64_t now_ms) {
  std::int64_t ms = WakeupMs(engine_next_wakeup(engine_));
  for (const auto& [op, joined] : ops_) {
    const std::int64_t timed = op->MsUntilTimedReply(now_ms);
    if (timed >= 0) ms = std::min(ms, timed);
  }
  return ms;
}

void MdnsStackCore::DeliverTimed(std::int64_t now_ms) {
  for (const auto& [op, joined] : ops_) {
    if (op->MsUntilTimedReply(now_ms) == 0) op->OnTimedReply();
  }
}

}  // namespace quorvel
