// Why a DNS-SD operation could not start (no descriptor, no memory, no
// thread), said on the debug output where it happened. The caller answers
// kDNSServiceErr_Unknown, which carries no reason of its own.
#pragma once

#include <exception>
#include <string_view>

#include "dnssd/dns_sd_interface.h"

namespace quorvel {

// Says "<operation> not started: <what>" once per run for each such text, so
// that operations retried at a limit do not flood the output; returns
// kDNSServiceErr_Unknown.
DNSServiceErrorType StartFailed(std::string_view operation, const std::exception& error);

}  // namespace quorvel
