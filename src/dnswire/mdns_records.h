// What every part of the engine shares about records and time: the name
// hash, whether two records carry the same data, an answer's size, and the
// arithmetic of expiry and deadlines on the engine's clock. Nothing here
// changes the engine's state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dnswire/dns_message.h"
#include "dnswire/mdns_engine_state.h"

namespace quorvel {

// ELF (PJW) hash of a name's bytes taken as unsigned, ASCII letters folded to
// lower case; always below 2^28.
std::uint32_t engine_hash(const char* name);
// Whether a parsed record carries the same data as an answer of its name.
bool engine_same_data(const tresource& r, const Tmdnsda_struct& a);
// An answer's size as weighed against `frame` (its owner name not counted).
std::size_t engine_answer_estimate(const Tmdnsda_struct& a);

namespace records {

// Names and their hashes; the same name whatever its ASCII case.
bool same_name(std::uint32_t hash_a, const char* a, std::uint32_t hash_b, const char* b);
// The name a record's data points at (NS, CNAME, PTR, SRV), or null.
const char* target_of(const tresource& r);

// --- the engine's clock ----------------------------------------------------

// Takes the time from the engine's clock into d->now.
void read_clock(pmdnsd_struct d);
// The current second on the 32-bit deadline scale, and microseconds.
std::int64_t now_sec(const tmdnsd_struct* d);
std::int64_t now_us(const tmdnsd_struct* d);
// A deadline never wraps and is never 0, which would mean "none".
std::uint32_t deadline(std::int64_t sec);

// A deadline to the microsecond: a second and the microsecond within it.
struct instant {
  std::uint32_t sec = 0;  // 0: none
  std::int32_t usec = 0;
};
bool before(instant a, instant b);
instant now_instant(const tmdnsd_struct* d);
bool reached(const tmdnsd_struct* d, instant at);
// `best` becomes `at` when that is set and comes first.
void lower(instant& best, instant at);

// --- expiry ----------------------------------------------------------------
// A cache entry's rr.ttl holds the absolute second at which it expires, 0
// once it is gone; these are the only places that do its arithmetic.

// A record heard once is kept for half its TTL and a margin: a host that
// stays silent that long is taken to be gone.
std::uint32_t expiry_when_first_heard(std::int64_t now, std::uint32_t ttl);
// RFC 6762 section 10: a record heard again is good for its whole TTL.
std::uint32_t expiry_when_refreshed(std::int64_t now, std::uint32_t ttl);
bool has_expired(std::int64_t now, std::uint32_t expiry);
// RFC 6762 section 7.1: only answers well within their TTL are listed as
// known answers; the same margin decides what a new query is handed.
bool well_within_ttl(std::int64_t now, std::uint32_t expiry);

}  // namespace records
}  // namespace quorvel
