#include "browse/event_pump.h"

#include <array>

#include "platform/poll.h"
#include "platform/tick_count.h"

namespace quorvel {

namespace {

using Refs = std::array<DNSServiceRef, 2>;
using Sockets = std::array<int, 2>;

bool LimitPassed(std::uint32_t start, std::uint32_t limit_ms, TickSource now) {
  // Unsigned difference: the wrap of the counter does not matter.
  return limit_ms != 0 && static_cast<std::uint32_t>(now() - start) > limit_ms;
}

void Pump(const Refs& refs, Sockets sockets, const std::atomic<bool>& running, std::uint32_t limit_ms,
          TickSource now) {
  const std::uint32_t start = now();
  while (running.load()) {
    std::array<bool, 2> ready{};
    const auto result = platform::WaitReadable(sockets.data(), ready.data(), sockets.size(), kPumpPassMs);
    if (result == platform::WaitResult::kFailed) return;
    if (result == platform::WaitResult::kReady) {
      for (std::size_t i = 0; i < refs.size(); ++i) {
        if (ready[i]) DNSServiceProcessResult(refs[i]);
      }
    }
    if (LimitPassed(start, limit_ms, now)) return;
  }
}

}  // namespace

void PumpEvents(DNSServiceRef ref, const std::atomic<bool>& running) {
  PumpEventsTimed(ref, running, 0);
}

void PumpEventsTimed(DNSServiceRef ref, const std::atomic<bool>& running, std::uint32_t limit_ms) {
  const std::int32_t socket = DNSServiceRefSockFD(ref);
  if (socket < 0) return;  // the first wait would fail
  Pump({ref, nullptr}, {socket, -1}, running, limit_ms, &platform::GetTickCount);
}

void PumpEventsPair(DNSServiceRef first, DNSServiceRef second, const std::atomic<bool>& running,
                    std::uint32_t limit_ms) {
  PumpEventsPair(first, second, running, limit_ms, &platform::GetTickCount);
}

void PumpEventsPair(DNSServiceRef first, DNSServiceRef second, const std::atomic<bool>& running,
                    std::uint32_t limit_ms, TickSource now) {
  const Refs refs{first, second};
  Sockets sockets{-1, -1};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (refs[i] != nullptr) sockets[i] = DNSServiceRefSockFD(refs[i]);
  }
  Pump(refs, sockets, running, limit_ms, now);
}

}  // namespace quorvel
