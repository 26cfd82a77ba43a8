/*
 * Gives the engine its comparisons of names and record data and its arithmetic on time. Names are
 * hashed with ASCII case folded, so a hash comparison can rule out most mismatches before the
 * names themselves are compared. Time is read into d->now by read_clock; the other clock helpers
 * work from that stored value, so it must be refreshed before they can see time pass. Seconds are
 * computed in 64 bits and clamped before they are narrowed to 32-bit deadlines.
 */
#include "dnswire/mdns_records.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"

namespace quorvel {
namespace {

using dns::kTypeA;
using dns::kTypeCNAME;
using dns::kTypeNS;
using dns::kTypePTR;
using dns::kTypeSRV;

constexpr std::int64_t kMaxDeadline = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMinSecondsLeft = 8;

}  // namespace

// Over the name with ASCII letters folded, so that names that are the same
// whatever their case (RFC 6762 section 16) fall into the same bucket.
std::uint32_t engine_hash(const char* name) {
  std::uint32_t h = 0;
  for (const char* p = name; *p; ++p) {
    h = (h << 4) + static_cast<unsigned char>(dns_name::FoldAscii(*p));
    const std::uint32_t g = h & 0xF0000000u;
    // The top four bits are folded back into bits 4 to 7 before the mask clears them, so early
    // characters of a long name still count. For "ab", 97 becomes 97 * 16 + 98 = 1650.
    if (g != 0) h ^= g >> 24;
    h &= 0x0FFFFFFFu;
  }
  return h;
}

// `a` comes from a look-up of r's name, so only type and data are left to
// compare. A name in the data is the same name whatever its case.
bool engine_same_data(const tresource& r, const Tmdnsda_struct& a) {
  if (r._type != a._type) return false;
  if (r._type == kTypeSRV && dns_name::SameName(r.known.srv.name, a.rdname) && r.known.srv.port == a.srv.port &&
      r.known.srv.weight == a.srv.weight && r.known.srv.priority == a.srv.prio)
    return true;
  if ((r._type == kTypeNS || r._type == kTypeCNAME || r._type == kTypePTR) &&
      dns_name::SameName(records::target_of(r), a.rdname))
    return true;
  // Also reached when the name comparisons above fail; the length test keeps memcmp away from
  // empty data.
  return r.rdlength == a.rdlen && (r.rdlength == 0 || std::memcmp(r.rdata, a.rdata, r.rdlength) == 0);
}

// A PTR with a 20-character target and no raw data or address gives 12 + 20 + 6 = 38.
std::size_t engine_answer_estimate(const Tmdnsda_struct& a) {
  std::size_t size = 12;
  if (a.rdata) size += a.rdlen;
  if (a.rdname) size += std::strlen(a.rdname);
  if (a.ip != 0) size += 4;
  if (a._type == kTypePTR) size += 6;
  return size;
}

namespace records {

// Both hashes must come from engine_hash; equal hashes alone prove nothing, as different names can
// collide.
bool same_name(std::uint32_t hash_a, const char* a, std::uint32_t hash_b, const char* b) {
  return hash_a == hash_b && dns_name::SameName(a, b);
}

const char* target_of(const tresource& r) {
  switch (r._type) {
    case kTypeNS: return r.known.ns.name;
    case kTypeCNAME: return r.known.cname.name;
    case kTypePTR: return r.known.ptr.name;
    case kTypeSRV: return r.known.srv.name;
    default: return nullptr;
  }
}

std::int64_t now_sec(const tmdnsd_struct* d) { return std::clamp<std::int64_t>(d->now.tv_sec, 0, kMaxDeadline); }
void read_clock(pmdnsd_struct d) { d->now = d->clock.read(d->clock.context); }

std::int64_t now_us(const tmdnsd_struct* d) { return d->now.tv_sec * 1000000 + d->now.tv_usec; }
std::uint32_t deadline(std::int64_t sec) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(sec, 1, kMaxDeadline));
}

bool before(instant a, instant b) { return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec); }
instant now_instant(const tmdnsd_struct* d) {
  return {static_cast<std::uint32_t>(now_sec(d)), std::clamp<std::int32_t>(d->now.tv_usec, 0, 999999)};
}
bool reached(const tmdnsd_struct* d, instant at) { return at.sec != 0 && !before(now_instant(d), at); }
// On a tie the earlier choice stays.
void lower(instant& best, instant at) {
  if (at.sec != 0 && (best.sec == 0 || before(at, best))) best = at;
}

// With TTL 120 heard at second 1000, expiry is 1068; well_within_ttl then holds through second
// 1059, and has_expired from 1068.
std::uint32_t expiry_when_first_heard(std::int64_t now, std::uint32_t ttl) { return deadline(now + ttl / 2 + 8); }
std::uint32_t expiry_when_refreshed(std::int64_t now, std::uint32_t ttl) { return deadline(now + ttl); }
bool has_expired(std::int64_t now, std::uint32_t expiry) { return expiry <= now; }
bool well_within_ttl(std::int64_t now, std::uint32_t expiry) { return now + kMinSecondsLeft < expiry; }

}  // namespace records
}  // namespace quorvel
