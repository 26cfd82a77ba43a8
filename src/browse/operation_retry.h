// Starting a DNS-SD operation the back-end may refuse for want of resources
// (through the system library every operation holds a bus connection, and
// the bus allows some 256 per user). The start is asked again with growing
// pauses; while the back-end refuses, one worker of the process asks at a
// time, so that hundreds of waiting instances do not each knock in vain.
#pragma once

#include <cstdint>
#include <functional>

#include "browse/worker_stop.h"
#include "startup/dns_sd.h"

namespace quorvel {

// The pause before the attempt after `failures` failed ones (from 1): a
// second, doubling, at most half a minute.
std::int64_t RetryWaitMs(std::uint32_t failures);

// True once `start` returned 0; false when it was refused as a bad
// parameter (never worth asking again) or a stop was requested meanwhile.
// Each failure is reported (the first of the run is kept) and the
// operations limit is noted once.
bool StartOperationWithRetry(const WorkerStop& stop, const std::function<DNSServiceErrorType()>& start);

}  // namespace quorvel
