// Records the mDNS engine publishes itself: shared records (which several
// hosts may hold, such as a service type's PTR) and unique records (which one
// host owns, such as an instance's SRV and TXT and a host's address). Unique
// records are probed before use (RFC 6762 section 8.1), every record is
// announced when its data is set (section 8.3), questions about the records
// are answered (sections 6 and 7), conflicts are reported to the record's
// owner (section 9) and goodbyes go out at shutdown (section 10.1).
//
// How an owner drives it, under the same lock as every engine call:
//   1. engine_set_on_link, once, so that askers on attached networks may get
//      unicast replies (without it nobody does);
//   2. engine_shared / engine_unique, each followed at once by one of the
//      engine_set_* calls; then wake the worker, which calls
//      engine_next_wakeup / engine_next_packet as for queries;
//   3. engine_receive for every datagram: questions are answered, responses
//      watched for conflicts (their answer section only);
//   4. engine_withdraw for a record it no longer wants, while others go on;
//   5. engine_shutdown, then engine_next_packet until it returns 0 (pending
//      unicast replies, then goodbyes), then engine_free.
// The engine owns every record; a Pmdnsdr stays valid until engine_withdraw
// or engine_free.
#pragma once

#include <cstdint>
#include <optional>

#include "dnswire/dns_message.h"
#include "dnswire/mdns_engine_state.h"

namespace quorvel {

// Creates a record with no data yet; it is sent once its data is set.
// Returns null when the name cannot be a domain name (or is the root) or the
// engine is shutting down. dontkill 1: the record never says goodbye.
Pmdnsdr engine_shared(pmdnsd_struct d, const char* name, std::uint16_t type, std::uint32_t ttl, std::uint16_t dontkill);
// Creates a record that is probed three times, 250 ms apart, from the next
// engine_next_packet (5 s later once 15 messages within 10 s showed a
// conflict, until 10 s pass with none: RFC 6762 section 8.1); pubresult then
// gets 1 and the record is announced.
// pubresult gets 0 for every message that shows a conflict while the record
// is probed; the engine changes nothing itself. Another host probing for the
// same name at the same moment is no conflict yet: the simultaneous-probe
// tie-break decides (RFC 6762 section 8.2), and a record that loses waits a
// second and probes again; losing once more, or an answer with other data,
// is reported. Another host's answer with
// other data for a record already probed puts every record of its name and
// type back to probing (RFC 6762 section 9), where a further conflict is
// reported; pubresult gets 1 again when they pass. pubresult runs inside engine_receive or
// engine_next_packet and may call the operations of this header and
// engine_query, never engine_withdraw, engine_receive, engine_next_packet,
// engine_shutdown or engine_free.
Pmdnsdr engine_unique(pmdnsd_struct d, const char* name, std::uint16_t type, std::uint32_t ttl, tpubresult pubresult,
                      void* arg);

// Set a record's data and announce it anew (a unique record still probing
// carries the new data in its remaining probes). Each returns false, and
// changes nothing, for a missing engine or record, after the shutdown, or for
// data that could not go out in one datagram (a name that cannot be a domain
// name, raw data too long).
bool engine_set_raw(pmdnsd_struct d, Pmdnsdr r, const std::uint8_t* data, std::int32_t length);
bool engine_set_host(pmdnsd_struct d, Pmdnsdr r, const char* name);
bool engine_set_srv(pmdnsd_struct d, Pmdnsdr r, std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                    const char* name);

// Takes one record back; the pointer is invalid afterwards. With goodbye, a
// record that went out on the group is sent once more with TTL 0 in the next
// datagrams (RFC 6762 section 10.1) and then freed; no goodbye is sent for a
// record that never went out, one with dontkill, or one whose name, type and
// data another record of the engine still holds (its goodbye would take that
// record out of other hosts' caches too). Without goodbye it just goes, as
// when a name is given up after a conflict. Either way it is no longer
// answered, probed or reported, and replies pending for it are dropped.
void engine_withdraw(pmdnsd_struct d, Pmdnsdr r, bool goodbye);

// Who may get unicast replies: see EngineOnLink.
void engine_set_on_link(pmdnsd_struct d, EngineOnLink on_link);
// Whether a unique record is still being probed.
bool engine_probing(Pmdnsdr r);
// Whether the engine publishes a record of that name, type, class and data
// (probing or not): what another link of this host may hear of it.
bool engine_holds(pmdnsd_struct d, const tresource& heard);

// The publishing steps of the engine's own operations.
namespace publish {

// A question message: answers it, and checks probing records against the
// authority section. `from`: the asker, as received.
void answer_questions(pmdnsd_struct d, const tmessage& m, const MdnsPeer& from);
// One record of a response's answer section, before it is cached.
void watch_answer(pmdnsd_struct d, const tresource& r);
// Fills a response: a pending unicast reply (which alone makes a datagram,
// its destination in `to`), the records due now, the announcements due and,
// before the shutdown, the delayed answers due. Returns the records written;
// 0 leaves the message as it was.
std::int32_t next_answers(pmdnsd_struct d, tmessage* m, MdnsPeer* to);
// Fills a question message with the probes due. Returns the probes written.
std::int32_t next_probes(pmdnsd_struct d, tmessage* m);
// Whether something must be sent at once.
bool due_now(const tmdnsd_struct* d);
// Microseconds from d->now until the next publishing deadline; none when
// nothing is pending.
std::optional<std::int64_t> wait_us(const tmdnsd_struct* d);
// Empties the work lists and queues a goodbye for every record that went out.
void goodbyes(pmdnsd_struct d);

}  // namespace publish
}  // namespace quorvel
