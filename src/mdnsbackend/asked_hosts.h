// Hosts beyond the link that the user asks directly (RFC 6762 section 5.5),
// each known to the DNS-SD interface by an interface index of its own: a
// browse, resolve or record query started with that index asks the host on
// port 5353, and its replies carry the index, so the front-ends keep what
// the host says beside the link's own services. The indexes lie far above
// any interface the system numbers; the system's DNS-SD library refuses them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/net.h"

namespace quorvel {

inline constexpr std::uint32_t kAskedHostIndexBase = 0xFFFF0000;
inline constexpr std::uint32_t kMaxAskedHosts = 256;

// The host's index, the same for the same address for the whole run;
// nothing once kMaxAskedHosts hosts were asked.
std::optional<std::uint32_t> AskedHostIndex(const platform::IpAddress& host);
// The host of an index, or nothing for any other index.
std::optional<platform::IpAddress> AskedHost(std::uint32_t index);

}  // namespace quorvel
