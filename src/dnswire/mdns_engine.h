// Multicast DNS engine: continuous queries with answer callbacks, a cache of
// every answer heard, and the schedule of outgoing questions with known
// answers (RFC 6762 sections 5 and 7); the records it publishes itself are
// in mdns_publish.h. One engine serves one link: the owner feeds it the
// datagrams that arrived there, asks it for the next datagram to send there
// and for how long it may sleep. A passive state machine: no threads,
// sockets or timers of its own; not safe for concurrent use (the owner
// serialises every call under its lock).
//
// Inside, a datagram goes down: engine_receive hands questions to the
// responder (mdns_publish) and records to the cache (mdns_cache), which tells
// the queries, and then lets the question schedule (mdns_question_schedule)
// see whether the response names a service type not yet listed;
// engine_next_packet asks the responder, then the question
// schedule (mdns_question_schedule); all of them share mdns_records.
#pragma once

#include <cstdint>

#include "dnswire/dns_message.h"
#include "dnswire/mdns_engine_state.h"
#include "dnswire/mdns_records.h"

namespace quorvel {

// Wake-up normalisation: while the microseconds exceed 1,000,000 a second
// is carried, so exactly 1,000,000 stays as it is.
timeval engine_normalise(std::int64_t sec, std::int64_t usec);

// The clock is the owner's to give (a monotonic one: a step of the wall clock
// must neither expire the cache nor keep it); without one there is no engine.
pmdnsd_struct engine_new(std::int32_t cls, std::int32_t frame, EngineClock clock);
void engine_query(pmdnsd_struct d, const char* name, std::int32_t type, TANSWER answer, void* arg);
// Records of a response's answer and additional sections are cached alike
// (RFC 6763 section 12: responders put the records a browser needs next in
// the additional section, so that it need not ask for them); a PTR among them
// owned by a service type that the service-type query has not listed makes
// that query ask again within a second. `from`: the sender, as received.
void engine_receive(pmdnsd_struct d, tmessage* m, const MdnsPeer& from);
// Hands the answers cached for a query's name and type to one more listener,
// as the query's own first question hands them to its callback: for a
// listener that joins a query whose hand-over has already happened. Does
// nothing when there is no such query or its hand-over is still to come.
void engine_hand_over(pmdnsd_struct d, const char* name, std::int32_t type, TANSWER answer, void* arg);
// Hands a new query the answers already cached at once, as its first
// question would, so that an owner who holds its questions back a moment (to
// send several together) does not hold back what is known. The question
// still goes out on the query's schedule; nothing is handed over twice.
void engine_hand_over_now(pmdnsd_struct d, const char* name, std::int32_t type);
// Every query asks again at once, as a new one would: the link's addresses
// changed or it came back (RFC 6762 section 8.3).
void engine_requery(pmdnsd_struct d);
// Every query asks again as soon as RFC 6762 section 5.2 lets it: at once, or
// one second after its last question. Asked for by the user; what does not
// answer leaves when its records expire.
void engine_refresh(pmdnsd_struct d);
// Every cached record leaves at once and the queries are told, as if each had
// expired: the link is gone, and nothing heard there holds any more.
void engine_forget_cache(pmdnsd_struct d);
// The next datagram due, 0 when none. `to` gets its destination: the group
// (Kind::kGroup) or the asker of a unicast reply.
std::int32_t engine_next_packet(pmdnsd_struct d, tmessage* m, MdnsPeer* to);
timeval* engine_next_wakeup(pmdnsd_struct d);
void engine_shutdown(pmdnsd_struct d);
void engine_free(pmdnsd_struct d);

}  // namespace quorvel
