// The engine's cache of answers heard and the continuous queries that follow
// them: look-ups, the records of a response going in (refresh, cache flush,
// goodbye), expiry, and room made when the cache is full. Each entry knows the
// query of its name and type, which is told of every record that comes and
// goes.
#pragma once

#include <cstdint>

#include "dnswire/dns_message.h"
#include "dnswire/mdns_engine_state.h"

namespace quorvel::cache {

// The first cached entry of name and type (type 255 matches all), and the
// next one after `e`.
tcacheentry* first(pmdnsd_struct d, std::uint32_t hash, const char* name, std::int32_t type);
tcacheentry* next(tcacheentry* e, std::int32_t type);

// --- queries ---------------------------------------------------------------
PQuery find_query(pmdnsd_struct d, std::uint32_t hash, const char* name, std::int32_t type);
// A new query, linked in, with the cached entries of its name and type
// pointing at it; its schedule is the caller's.
PQuery add_query(pmdnsd_struct d, std::uint32_t hash, const char* name, std::int32_t type);
// Unlinks a query; it stays readable until the outermost engine call returns.
void drop_query(pmdnsd_struct d, PQuery q);
// The first query from `q` onwards (along `list`) that is still alive.
PQuery live_from(PQuery q);

// --- records ---------------------------------------------------------------
// One record of a response, from `from`. When the cache is full, room is
// made first: records that complete no service go before those of a service
// an operation follows, and among equals the senders holding the most
// records give way first (see make_room in the source).
void insert_record(pmdnsd_struct d, const tresource& r, const MdnsPeer& from);
// Removes the bucket's expired entries, telling their queries.
void expire_bucket(pmdnsd_struct d, int bucket);
void full_sweep(pmdnsd_struct d);
// Removes the records whose goodbye second has come.
void expire_goodbyes(pmdnsd_struct d);
// Every record leaves at once, its query told as if it had expired: the link
// the engine served is gone.
void forget_all(pmdnsd_struct d);

}  // namespace quorvel::cache
