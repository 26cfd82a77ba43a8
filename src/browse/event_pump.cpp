#include "browse/event_pump.h"

#include <algorithm>
#include <array>

#include "platform/tick_count.h"

namespace quorvel {

namespace {

using Refs = std::array<DNSServiceRef, 2>;

std::uint32_t Elapsed(std::uint32_t start, TickSource now) {
  // Unsigned difference: the wrap of the counter does not matter.
  return static_cast<std::uint32_t>(now() - start);
}

// How long one pass may wait: with a stop handle until something happens or
// the limit passes; without one, one 200 ms pass at most.
int PassMs(std::uint32_t start, std::uint32_t limit_ms, TickSource now, bool can_be_woken) {
  if (!can_be_woken) return kPumpPassMs;
  if (limit_ms == 0) return -1;
  const std::uint32_t spent = Elapsed(start, now);
  // One millisecond past the limit, so that the pass ends after it.
  return spent > limit_ms ? 0 : static_cast<int>(std::min<std::uint32_t>(limit_ms - spent + 1, 86'400'000));
}

void Pump(const Refs& refs, std::array<int, 2> sockets, const std::atomic<bool>& running, std::uint32_t limit_ms,
          TickSource now, const platform::WakeHandle* stop) {
  const std::uint32_t start = now();
  const std::array<int, 3> fds{sockets[0], sockets[1], stop != nullptr ? stop->Fd() : -1};
  while (running.load()) {
    std::array<bool, 3> ready{};
    const int wait = PassMs(start, limit_ms, now, stop != nullptr);
    const auto result = platform::WaitReadable(fds.data(), ready.data(), fds.size(), wait);
    if (result == platform::WaitResult::kFailed) return;
    if (result == platform::WaitResult::kReady) {
      for (std::size_t i = 0; i < refs.size(); ++i) {
        if (ready[i]) DNSServiceProcessResult(refs[i]);
      }
      if (ready[2]) return;  // a stop is for good
    }
    if (limit_ms != 0 && Elapsed(start, now) > limit_ms) return;
  }
}

}  // namespace

void PumpEvents(DNSServiceRef ref, const std::atomic<bool>& running, const platform::WakeHandle* stop) {
  PumpEventsTimed(ref, running, 0, stop);
}

void PumpEventsTimed(DNSServiceRef ref, const std::atomic<bool>& running, std::uint32_t limit_ms,
                     const platform::WakeHandle* stop) {
  const std::int32_t socket = DNSServiceRefSockFD(ref);
  if (socket < 0) return;  // the first wait would fail
  Pump({ref, nullptr}, {socket, -1}, running, limit_ms, &platform::GetTickCount, stop);
}

void PumpEventsPair(DNSServiceRef first, DNSServiceRef second, const std::atomic<bool>& running,
                    std::uint32_t limit_ms, const platform::WakeHandle* stop) {
  PumpEventsPair(first, second, running, limit_ms, &platform::GetTickCount, stop);
}

void PumpEventsPair(DNSServiceRef first, DNSServiceRef second, const std::atomic<bool>& running,
                    std::uint32_t limit_ms, TickSource now, const platform::WakeHandle* stop) {
  const Refs refs{first, second};
  std::array<int, 2> sockets{-1, -1};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (refs[i] != nullptr) sockets[i] = DNSServiceRefSockFD(refs[i]);
  }
  Pump(refs, sockets, running, limit_ms, now, stop);
}

}  // namespace quorvel
