// The event pumps every worker runs: wait for an operation's socket to become
// readable, at most one pass (200 ms) at a time, then let the back-end process
// what has arrived; the reply callbacks run inside that call.
#pragma once

#include <atomic>
#include <cstdint>

#include "startup/dns_sd.h"

namespace quorvel {

// Longest wait of one pass: bounds how long a cleared running flag goes unnoticed.
inline constexpr int kPumpPassMs = 200;

using TickSource = std::uint32_t (*)();

// Runs while `running` is true at the start of a pass; returns when the wait fails.
void PumpEvents(DNSServiceRef ref, const std::atomic<bool>& running);

// As PumpEvents, and returns after the first pass that ends more than
// limit_ms after the start (0: no limit).
void PumpEventsTimed(DNSServiceRef ref, const std::atomic<bool>& running, std::uint32_t limit_ms);

// As PumpEventsTimed for two operations; either may be null. In a pass where
// both are readable the first is processed first.
void PumpEventsPair(DNSServiceRef first, DNSServiceRef second, const std::atomic<bool>& running,
                    std::uint32_t limit_ms);

// PumpEventsPair with the tick counter supplied, for tests of the time limit.
void PumpEventsPair(DNSServiceRef first, DNSServiceRef second, const std::atomic<bool>& running,
                    std::uint32_t limit_ms, TickSource now);

}  // namespace quorvel
