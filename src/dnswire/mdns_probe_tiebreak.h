// The simultaneous-probe tie-break of RFC 6762 section 8.2: when two hosts
// probe for the same name at the same moment, the one whose records are
// lexicographically later wins, and the other waits a second and probes
// again. Records compare by class (the cache-flush bit left out), then type,
// then the bytes of their data with every name in it uncompressed; a set of
// records compares record by record in sorted order, and a set that runs out
// first loses (section 8.2.1).
#pragma once

#include <cstdint>
#include <vector>

#include "dnswire/dns_message.h"
#include "dnswire/mdns_engine_state.h"

namespace quorvel::tiebreak {

// One record as the tie-break sees it.
struct Entry {
  std::uint16_t cls = 0;
  std::uint16_t type = 0;
  std::vector<std::uint8_t> data;
  auto operator<=>(const Entry&) const = default;
};

Entry entry_of(const tmdnsdr_struct& r, std::uint16_t cls);
Entry entry_of(const tresource& r);

enum class Outcome : std::uint8_t { kOursLater, kSame, kTheirsLater };
Outcome compare(std::vector<Entry> ours, std::vector<Entry> theirs);

}  // namespace quorvel::tiebreak
