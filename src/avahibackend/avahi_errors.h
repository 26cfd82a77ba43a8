// The daemon's error codes as the DNS-SD interface reports them.
#pragma once

#include "dnssd/dns_sd_interface.h"

namespace quorvel::avahi {

// 0 stays 0; a name conflict is kDNSServiceErr_NameConflict; a name, type,
// interface or other argument the daemon refuses is kDNSServiceErr_BadParam;
// everything else (no daemon, a lost connection, the daemon's limits) is
// kDNSServiceErr_Unknown.
DNSServiceErrorType ToDnsSdError(int avahi_error);

}  // namespace quorvel::avahi
