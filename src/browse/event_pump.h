// The event pumps every worker runs: wait until an operation's descriptor is
// readable, then let the back-end process what has arrived; the reply
// callbacks run inside that call. A worker that gives its stop handle sleeps
// until a reply or its stop, and costs nothing while idle; without one, a
// pass waits at most 200 ms, so a cleared running flag is noticed that late.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/poll.h"
#include "startup/dns_sd.h"

namespace quorvel {

// Longest wait of one pass without a stop handle.
inline constexpr int kPumpPassMs = 200;

using TickSource = std::uint32_t (*)();

// Runs while `running` is true at the start of a pass; returns when the wait
// fails. `stop` is signalled after `running` is cleared, to end the wait.
void PumpEvents(DNSServiceRef ref, const std::atomic<bool>& running, const platform::WakeHandle* stop = nullptr);

// As PumpEvents, and returns after the first pass that ends more than
// limit_ms after the start (0: no limit).
void PumpEventsTimed(DNSServiceRef ref, const std::atomic<bool>& running, std::uint32_t limit_ms,
                     const platform::WakeHandle* stop = nullptr);

// As PumpEventsTimed for two operations; either may be null. In a pass where
// both are readable the first is processed first.
void PumpEventsPair(DNSServiceRef first, DNSServiceRef second, const std::atomic<bool>& running,
                    std::uint32_t limit_ms, const platform::WakeHandle* stop = nullptr);

// PumpEventsPair with the tick counter supplied, for tests of the time limit.
void PumpEventsPair(DNSServiceRef first, DNSServiceRef second, const std::atomic<bool>& running,
                    std::uint32_t limit_ms, TickSource now, const platform::WakeHandle* stop = nullptr);

}  // namespace quorvel
