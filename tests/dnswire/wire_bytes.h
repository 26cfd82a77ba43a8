// Hand-made datagrams for the codec tests.
#pragma once

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dnswire/dns_message_parser.h"

namespace quorvel::test {

struct wire_bytes {
  std::vector<std::uint8_t> b;

  wire_bytes& u8(unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  wire_bytes& u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
  wire_bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  wire_bytes& header(unsigned qd, unsigned an, unsigned ns = 0, unsigned ar = 0, unsigned flags = 0x8400,
                     unsigned id = 0) {
    return u16(id).u16(flags).u16(qd).u16(an).u16(ns).u16(ar);
  }
  // Labels followed by the root, or by a pointer when ptr >= 0.
  wire_bytes& name(std::initializer_list<std::string> labels, int ptr = -1) {
    for (const auto& l : labels) {
      u8(static_cast<unsigned>(l.size()));
      b.insert(b.end(), l.begin(), l.end());
    }
    return ptr >= 0 ? pointer(static_cast<unsigned>(ptr)) : u8(0);
  }
  wire_bytes& pointer(unsigned offset) { return u16(0xC000 | offset); }
  wire_bytes& bytes(std::initializer_list<unsigned> v) {
    for (unsigned x : v) u8(x);
    return *this;
  }
  wire_bytes& question(unsigned type = 12, unsigned cls = 1) { return u16(type).u16(cls); }
  // Type, class, ttl and an rdata length; the rdata follows.
  wire_bytes& rr(unsigned type, unsigned rdlength, std::uint32_t ttl = 120, unsigned cls = 1) {
    return u16(type).u16(cls).u32(ttl).u16(rdlength);
  }
  std::size_t size() const { return b.size(); }
};

inline std::unique_ptr<tmessage> fresh_message() { return std::make_unique<tmessage>(); }

// A parsed message beside the 4000-byte receive buffer it points into.
struct parsed {
  std::vector<std::uint8_t> buf;
  std::unique_ptr<tmessage> m = std::make_unique<tmessage>();
  ParseResult result = ParseResult::kNoHeader;
  tmessage* operator->() const { return m.get(); }
};

// Parses bytes that sit at the start of a receive buffer whose rest holds
// junk, as left by an earlier datagram.
inline parsed parse(const std::vector<std::uint8_t>& bytes, std::uint8_t junk = 0xC0) {
  parsed p;
  p.buf.assign(kPacketSize, junk);
  const std::size_t n = std::min<std::size_t>(bytes.size(), kPacketSize);
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(n), p.buf.begin());
  p.result = dns_message_parse(p.m.get(), p.buf.data(), bytes.size());
  return p;
}

}  // namespace quorvel::test
