// When the engine's continuous queries ask (RFC 6762 section 5.2): three
// questions at 0, 1 and 3 seconds, one at 80, 85, 90 and 95 % of a cached
// answer's life, and on at doubling gaps up to an hour; the known answers that go with each
// question (section 7.1), and the cached answers a new query is handed.
#pragma once

#include <cstdint>

#include "dnswire/dns_message.h"
#include "dnswire/mdns_engine_state.h"
#include "dnswire/mdns_records.h"

namespace quorvel::schedule {

// When the queries need looking at next.
records::instant check_at(const tmdnsd_struct* d);
// A new query asks at once.
void start(pmdnsd_struct d, PQuery q);
// Fills a question message with the questions due and their known answers;
// those that do not fit wait for continue_known_answers. Returns how many
// questions.
std::int32_t examine_queries(pmdnsd_struct d, tmessage* m);
// The known answers left over from the last question datagram, in a message
// of its own: TC set while more follow (RFC 6762 section 7.2). Returns how
// many it holds.
std::int32_t continue_known_answers(pmdnsd_struct d, tmessage* m);
// Hands a new query the answers already cached, once.
void hand_over_cached(pmdnsd_struct d, PQuery q);
// Evidence of something new: a query gone quiet asks again about a second
// from now, unless it already holds a record whose target is `target`.
void ask_soon(pmdnsd_struct d, PQuery q, const char* target);
// A responder announces a new service's PTR, SRV and TXT but need not
// announce the PTR that lists its type under the service-type query (RFC
// 6763 section 9); that query, gone quiet in its doubling gaps, would find
// the type only much later. A PTR of the response `m` (answers and
// additional records, already cached) owned by a service type that the query
// has not listed makes it ask soon.
void ask_for_new_types(pmdnsd_struct d, const tmessage& m);
// Every query starts over at once, as a new one would (the link came up or
// changed, RFC 6762 section 8.3).
void restart_all(pmdnsd_struct d);
// Every query starts a new cycle of questions, the first at once or a second
// after the query's last question, whichever is later (the user asked the
// network again).
void refresh_all(pmdnsd_struct d);

}  // namespace quorvel::schedule
