// One request and its answer with a unicast DNS server, on the caller's
// thread and in bounded time: over UDP from an ephemeral port, and over TCP
// when the answer comes cut short or the request does not fit a classic
// datagram (RFC 1035 section 4.2, RFC 7766). The answer is taken only from
// the server asked and only with the request's id. For the few exchanges of
// a registration, which has a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/net.h"

namespace quorvel {

struct ExchangeOptions {
  int udp_wait_ms = 1000;  // first wait for a datagram's answer; doubled for each resend
  int udp_tries = 3;
  int tcp_timeout_ms = 4000;
  const std::atomic<bool>* stop = nullptr;  // when set, ends the wait early
};

// The answer, or nothing when the server gave none in time.
std::optional<std::vector<std::uint8_t>> ExchangeWith(const platform::SocketAddress& server,
                                                      const std::vector<std::uint8_t>& request,
                                                      const ExchangeOptions& options);

// Over TCP alone (RFC 1035 section 4.2.2: the message behind its two-byte
// length), within timeout_ms for each step.
std::optional<std::vector<std::uint8_t>> ExchangeOverTcp(const platform::SocketAddress& server,
                                                         const std::vector<std::uint8_t>& request, int timeout_ms);

// Asks each server in turn until one answers.
std::optional<std::vector<std::uint8_t>> ExchangeWithAny(const std::vector<platform::SocketAddress>& servers,
                                                         const std::vector<std::uint8_t>& request,
                                                         const ExchangeOptions& options);

}  // namespace quorvel
