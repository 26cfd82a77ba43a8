// One TCP connection for a request and its answer: unicast DNS falls back to
// TCP when an answer does not fit a datagram (RFC 7766), and a large update
// goes there. Every step waits at most the time it is given, so a server
// that accepts and then says nothing costs a bounded wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/net.h"

namespace quorvel::platform {

class TcpStream {
 public:
  // Connected within timeout_ms, or null (LastSocketError tells why; a
  // timeout leaves it at its "timed out" value).
  static std::unique_ptr<TcpStream> Connect(const SocketAddress& to, int timeout_ms);
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  bool SendAll(const std::uint8_t* data, std::size_t length, int timeout_ms);
  // Reads exactly length bytes within timeout_ms in all; false on a time-out,
  // an error or the peer's end of the stream.
  bool ReceiveExact(std::uint8_t* data, std::size_t length, int timeout_ms);

 private:
  explicit TcpStream(SocketHandle s) : s_(s) {}
  SocketHandle s_;
};

}  // namespace quorvel::platform
