#include "dnswire/dns_message_builder.h"

#include <cstring>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"

namespace quorvel {

namespace {

constexpr std::size_t kDatagram = kPacketSize;  // largest datagram built
using dns::kHeaderSize;
using dns::kRecordFixed;

struct wire_name {
  std::uint8_t bytes[dns_name::kMaxWire];
  std::size_t length;
};

std::size_t written(const tmessage* m) {
  return m->_buf ? static_cast<std::size_t>(m->_buf - m->_packet) : kHeaderSize;
}
std::size_t room(const tmessage* m) { return kDatagram - written(m); }
void start_cursor(tmessage* m) {
  if (!m->_buf) m->_buf = m->_packet + kHeaderSize;
}

void put16(tmessage* m, std::uint16_t v) {
  m->_buf[0] = static_cast<std::uint8_t>(v >> 8);
  m->_buf[1] = static_cast<std::uint8_t>(v);
  m->_buf += 2;
}
void put32(tmessage* m, std::uint32_t v) {
  put16(m, static_cast<std::uint16_t>(v >> 16));
  put16(m, static_cast<std::uint16_t>(v));
}

// Whether the uncompressed name at a equals the name at packet offset pos of
// the message being built, following the packet's compression pointers.
bool same_name(const tmessage* m, const std::uint8_t* a, std::size_t pos) {
  const std::uint8_t* pk = m->_packet;
  const std::size_t limit = written(m);
  // Bounded: a moves forward through at most kMaxWire bytes, and every jump
  // lands strictly below the one before.
  std::size_t floor = limit;
  for (;;) {
    if (pos >= limit) return false;
    const std::uint8_t b = pk[pos];
    if ((b & dns_name::kPointerBits) == dns_name::kPointerBits) {
      if (limit - pos < 2) return false;
      const std::size_t target = std::size_t{static_cast<std::uint8_t>(b & 0x3F)} << 8 | pk[pos + 1];
      if (target >= floor) return false;
      pos = floor = target;
      continue;
    }
    if (b != *a) return false;
    if (b == 0) return true;
    if (limit - pos - 1 < b) return false;
    for (std::size_t i = 1; i <= b; ++i) {  // labels are short: no call to memcmp
      if (pk[pos + i] != a[i]) return false;
    }
    a += b + 1;
    pos += b + 1u;
  }
}

// Wire form of a text, its longest suffix already in the packet replaced by a
// pointer (RFC 1035 section 4.1.4). False when the text cannot be a name.
bool compose(const tmessage* m, const char* text, wire_name* w) {
  w->length = dns_name::text_to_wire(text, w->bytes);
  if (w->length == 0) return false;
  for (std::size_t s = 0; w->bytes[s] != 0; s += w->bytes[s] + 1u) {
    for (int slot = 0; slot < m->_label; ++slot) {
      const std::size_t at = static_cast<std::size_t>(m->_labels[slot] - m->_packet);
      if (!same_name(m, w->bytes + s, at)) continue;
      w->bytes[s] = static_cast<std::uint8_t>(dns_name::kPointerBits | at >> 8);
      w->bytes[s + 1] = static_cast<std::uint8_t>(at);
      w->length = s + 2;
      return true;
    }
  }
  return true;
}

// Copies a composed name to the cursor (the caller checked it fits) and
// records its label positions for later names to point at.
void put_wire_name(tmessage* m, const wire_name& w) {
  std::memcpy(m->_buf, w.bytes, w.length);
  for (std::size_t p = 0; p < w.length && m->_label < kLabelSlots;) {
    const std::uint8_t b = w.bytes[p];
    if (b == 0 || (b & dns_name::kPointerBits)) break;
    m->_labels[m->_label++] = m->_buf + p;
    p += b + 1u;
  }
  m->_buf += w.length;
}

// A record head is appended only with room for its rdata length behind it,
// so the rdata writer that follows can always close the record.
bool append_head(tmessage* m, const char* name, std::uint16_t type, std::uint16_t cls, std::uint32_t ttl) {
  m->_rdata_due = 0;
  wire_name w;
  if (!compose(m, name, &w)) return false;
  start_cursor(m);
  if (w.length + kRecordFixed > room(m)) return false;
  put_wire_name(m, w);
  put16(m, type);
  put16(m, cls);
  put32(m, ttl);
  m->_rdata_due = 1;
  return true;
}

// True when an rdata may be written: only right after an appended head.
bool rdata_begin(tmessage* m) {
  if (!m || !m->_rdata_due) return false;
  m->_rdata_due = 0;
  return true;
}

}  // namespace

void dns_message_add_question(tmessage* m, const char* name, std::uint16_t type, std::uint16_t cls) {
  if (!m) return;
  m->_rdata_due = 0;
  wire_name w;
  if (!compose(m, name, &w)) return;
  start_cursor(m);
  if (w.length + 4 > room(m)) return;
  put_wire_name(m, w);
  put16(m, type);
  put16(m, cls);
  ++m->qdcount;
}

void dns_message_add_answer(tmessage* m, const char* name, std::uint16_t type, std::uint16_t cls, std::uint32_t ttl,
                            std::uint16_t dontkill) {
  if (!m) return;
  if (dontkill != 0 && ttl == 0) {
    m->_rdata_due = 0;
    return;
  }
  if (append_head(m, name, type, cls, ttl)) ++m->ancount;
}

void dns_message_add_authority(tmessage* m, const char* name, std::uint16_t type, std::uint16_t cls,
                               std::uint32_t ttl) {
  if (!m) return;
  if (append_head(m, name, type, cls, ttl)) ++m->nscount;
}

void dns_message_put_ipv4(tmessage* m, std::uint32_t ip) {
  if (!rdata_begin(m)) return;
  if (room(m) < 6) return put16(m, 0);
  put16(m, 4);
  put32(m, ip);
}

void dns_message_put_name(tmessage* m, const char* name) {
  if (!rdata_begin(m)) return;
  wire_name w;
  if (!compose(m, name, &w) || w.length + 2 > room(m)) return put16(m, 0);
  put16(m, static_cast<std::uint16_t>(w.length));
  put_wire_name(m, w);
}

void dns_message_put_srv(tmessage* m, std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                         const char* name) {
  if (!rdata_begin(m)) return;
  wire_name w;
  if (!compose(m, name, &w) || w.length + 8 > room(m)) return put16(m, 0);
  put16(m, static_cast<std::uint16_t>(w.length + 6));
  put16(m, priority);
  put16(m, weight);
  put16(m, port);
  put_wire_name(m, w);
}

void dns_message_put_raw(tmessage* m, const std::uint8_t* data, std::uint16_t length) {
  if (!rdata_begin(m)) return;
  if ((length > 0 && !data) || std::size_t{length} + 2 > room(m)) return put16(m, 0);
  put16(m, length);
  if (length > 0) std::memcpy(m->_buf, data, length);
  m->_buf += length;
}

std::uint8_t* dns_message_packet(tmessage* m) {
  if (!m) return nullptr;
  const theader& h = m->header;
  std::uint8_t* p = m->_packet;
  p[0] = static_cast<std::uint8_t>(m->id >> 8);
  p[1] = static_cast<std::uint8_t>(m->id);
  p[2] = static_cast<std::uint8_t>((h.qr ? 0x80 : 0) | (h.opcode & 0x0F) << 3 | (h.aa ? 0x04 : 0) | (h.tc ? 0x02 : 0) |
                                   (h.rd ? 0x01 : 0));
  p[3] = static_cast<std::uint8_t>((h.ra ? 0x80 : 0) | (h.z & 0x07) << 4 | (h.rcode & 0x0F));
  const std::uint16_t counts[4] = {m->qdcount, m->ancount, m->nscount, m->arcount};
  for (int i = 0; i < 4; ++i) {
    p[4 + 2 * i] = static_cast<std::uint8_t>(counts[i] >> 8);
    p[5 + 2 * i] = static_cast<std::uint8_t>(counts[i]);
  }
  return p;
}

int dns_message_length(const tmessage* m) {
  if (!m) return 0;
  return static_cast<int>(written(m));
}

}  // namespace quorvel
