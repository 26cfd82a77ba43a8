// The first DNS-SD operation that a worker could not start, kept for the
// front-end. With the platform library installed but its service not running,
// every start fails and the lists stay empty; the front-end says why, once.
// Process-wide and free of any toolkit: workers report on their own threads,
// the front-end takes the failure on its own.
#pragma once

#include <functional>
#include <optional>

#include "startup/dns_sd.h"

namespace quorvel {

// Called by a worker whose start call returned `code`. Only the first failure
// of the run is kept; a bad parameter (a name the service refused, which a
// peer may cause) is not a failure of the service and is not kept.
void ReportOperationFailure(DNSServiceErrorType code);

// The kept failure, handed out once per run; nothing before and after.
std::optional<DNSServiceErrorType> TakeOperationFailure();

// Runs on the reporting worker's thread right after a failure is kept, so a
// front-end can wake its own thread; it must not block. Installing an empty
// one removes it; the previous one is returned. Once this returns, the
// previous handler is not running and will not run again.
using OperationFailureHandler = std::function<void()>;
OperationFailureHandler SetOperationFailureHandler(OperationFailureHandler handler);

// For tests: forget what was reported, so a failure can be kept again.
void ResetOperationFailures();

}  // namespace quorvel
