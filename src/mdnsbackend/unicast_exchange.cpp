/*
 * Sends one DNS request and waits on the calling thread for the answer that matches it.
 * ExchangeWithAny hands the servers one by one to ExchangeWith, which resends over a short-lived
 * UDP socket and turns to ExchangeOverTcp for a large request or a truncated answer. Nothing is
 * kept between calls, and timeouts, mismatches and a stop alike come back as nullopt. The stop
 * flag is read between servers, tries and wait slices, but not inside a TCP exchange.
 */
#include "mdnsbackend/unicast_exchange.h"

#include <algorithm>
#include <chrono>

#include "dnswire/dns_types.h"
#include "platform/poll.h"
#include "platform/tcp_stream.h"
#include "platform/tick_count.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut in slices so that a stop is noticed soon.
constexpr int kSliceMs = 100;
using dns::kHeaderSize;
// Both flags sit in the third header byte: 0x83 there has QR (0x80) and TC (0x02) set, so it is a
// truncated response.
constexpr std::size_t kTcBitByte = 2;
constexpr std::uint8_t kTcBit = 0x02;
constexpr std::uint8_t kQrBit = 0x80;

std::uint16_t IdOf(const std::vector<std::uint8_t>& m) { return static_cast<std::uint16_t>(m[0] << 8 | m[1]); }

bool Stopped(const ExchangeOptions& o) { return o.stop != nullptr && o.stop->load(); }

}  // namespace

std::optional<std::vector<std::uint8_t>> ExchangeOverTcp(const platform::SocketAddress& server,
                                                         const std::vector<std::uint8_t>& request, int timeout_ms) {
  auto stream = platform::TcpStream::Connect(server, timeout_ms);
  if (!stream) return std::nullopt;
  // The length goes first in network order: a request of 600 bytes is preceded by 0x02 0x58.
  std::vector<std::uint8_t> framed = {static_cast<std::uint8_t>(request.size() >> 8),
                                      static_cast<std::uint8_t>(request.size())};
  framed.insert(framed.end(), request.begin(), request.end());
  if (!stream->SendAll(framed.data(), framed.size(), timeout_ms)) return std::nullopt;
  std::uint8_t length[2] = {};
  if (!stream->ReceiveExact(length, 2, timeout_ms)) return std::nullopt;
  std::vector<std::uint8_t> answer(static_cast<std::size_t>(length[0] << 8 | length[1]));
  if (!stream->ReceiveExact(answer.data(), answer.size(), timeout_ms)) return std::nullopt;
  if (answer.size() < kHeaderSize || IdOf(answer) != IdOf(request)) return std::nullopt;
  return answer;
}

namespace {

class UdpSocket {
 public:
  explicit UdpSocket(platform::IpFamily family) {
    s_ = platform::OpenUdpSocket(family);
    if (s_ == platform::kInvalidSocket) return;
    // AwaitAnswer reads until nothing is waiting, so a blocking socket would hang there past its
    // deadline.
    if (!platform::BindAnyAddress(s_, family, 0) || !platform::SetNonBlocking(s_)) {
      platform::CloseSocket(s_);
      s_ = platform::kInvalidSocket;
    }
  }
  ~UdpSocket() { platform::CloseSocket(s_); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  platform::SocketHandle fd() const { return s_; }

 private:
  platform::SocketHandle s_ = platform::kInvalidSocket;
};

// The datagram answering the request from the server, within wait_ms.
std::optional<std::vector<std::uint8_t>> AwaitAnswer(const UdpSocket& socket, const platform::SocketAddress& server,
                                                     std::uint16_t id, int wait_ms, const ExchangeOptions& options) {
  std::vector<std::uint8_t> buffer(dns::kMaxTcpMessage);
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (!Stopped(options)) {
    const int left = platform::MsUntil(deadline);
    if (left == 0) return std::nullopt;
    const int fd = socket.fd();
    bool ready = false;
    // With 250 ms left the waits are 100, 100 and 50 ms, and the stop flag is read before each.
    platform::WaitReadable(&fd, &ready, 1, std::min(left, kSliceMs));
    if (!ready) continue;
    // Bounded: a flood of foreign datagrams ends with the deadline.
    for (;;) {
      const auto d = platform::ReceiveFrom(fd, buffer.data(), buffer.size());
      if (d.length < 0) break;
      const auto length = static_cast<std::size_t>(d.length);
      if (length < kHeaderSize || length > buffer.size()) continue;
      // The socket is not connected, so datagrams from other senders reach it too and must be
      // dropped here.
      if (d.from.ip != server.ip || d.from.port != server.port) continue;
      if ((buffer[2] & kQrBit) == 0 || (buffer[0] << 8 | buffer[1]) != id) continue;
      return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ExchangeWith(const platform::SocketAddress& server,
                                                      const std::vector<std::uint8_t>& request,
                                                      const ExchangeOptions& options) {
  if (request.size() < kHeaderSize) return std::nullopt;
  // RFC 2136 section 3.8: a request too big for a classic datagram goes by TCP.
  if (request.size() > dns::kClassicUdpSize) return ExchangeOverTcp(server, request, options.tcp_timeout_ms);
  // One socket serves every try, so a late answer to an earlier send still arrives and, having the
  // same id, is accepted.
  UdpSocket socket(server.ip.family);
  if (socket.fd() == platform::kInvalidSocket) return std::nullopt;
  int wait = options.udp_wait_ms;
  // By default the waits are 1000, 2000 and 4000 ms, 7 seconds in all. A failed send uses up a
  // try, and doubles the wait, without waiting.
  for (int attempt = 0; attempt < options.udp_tries && !Stopped(options); ++attempt, wait *= 2) {
    if (!platform::SendTo(socket.fd(), request.data(), request.size(), server)) continue;
    auto answer = AwaitAnswer(socket, server, IdOf(request), wait, options);
    if (!answer) continue;
    // The cut answer is dropped, and the TCP result is final: if it fails, no further UDP try
    // follows.
    if (((*answer)[kTcBitByte] & kTcBit) != 0) return ExchangeOverTcp(server, request, options.tcp_timeout_ms);
    return answer;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ExchangeWithAny(const std::vector<platform::SocketAddress>& servers,
                                                         const std::vector<std::uint8_t>& request,
                                                         const ExchangeOptions& options) {
  for (const platform::SocketAddress& server : servers) {
    if (Stopped(options)) break;
    // The response code is not looked at, so an error reply also ends the search.
    if (auto answer = ExchangeWith(server, request, options)) return answer;
  }
  return std::nullopt;
}

}  // namespace quorvel
