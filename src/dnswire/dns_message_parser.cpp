#include "dnswire/dns_message_parser.h"

#include <algorithm>
#include <cstring>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"

namespace quorvel {

namespace {

constexpr std::size_t kStorage = kParseStorage;  // arrays, texts, rdata copies
constexpr std::size_t kDatagram = kPacketSize;   // largest datagram read
using dns::kHeaderSize;
using dns::kRecordFixed;
constexpr std::size_t kMinQuestion = 5;  // root name, type, class
constexpr std::size_t kMinRecord = 11;   // root name, type, class, ttl, rdlength
constexpr std::size_t kDottedQuadRoom = 16;
constexpr std::size_t kAaaaRoom = 28;

using dns::kTypeA;
using dns::kTypeAAAA;
using dns::kTypeCNAME;
using dns::kTypeNS;
using dns::kTypePTR;
using dns::kTypeSRV;

// Read position in the datagram; pos never passes end.
struct reader {
  const std::uint8_t* base;
  std::size_t end;
  std::size_t pos;

  bool has(std::size_t n) const { return end - pos >= n; }
  std::uint16_t u16() {
    const std::uint16_t v = static_cast<std::uint16_t>(base[pos] << 8 | base[pos + 1]);
    pos += 2;
    return v;
  }
  std::uint32_t u32() {
    const std::uint32_t hi = u16();
    return hi << 16 | u16();
  }
};

// The parse's view of the storage: names and rdata copies grow from _len up
// to limit; the bytes above limit are kept for the entry array of the section
// being read, which is placed once its entries are known.
struct parser {
  tmessage* m;
  std::size_t limit;
};

std::size_t storage_left(const parser& p) {
  const auto used = static_cast<std::size_t>(p.m->_len);
  return p.limit > used ? p.limit - used : 0;
}
std::uint8_t* storage_next(const parser& p) { return p.m->_packet + p.m->_len; }
void storage_take(const parser& p, std::size_t n) { p.m->_len += static_cast<std::int32_t>(n); }

// Shares a decoded name through the cache of kNameCacheSlots texts.
const char* cache_name(const parser& p, char* text, std::size_t length) {
  for (int slot = 0; slot < kNameCacheSlots; ++slot) {
    std::uint8_t*& cached = p.m->_labels[slot];
    if (!cached) {
      cached = reinterpret_cast<std::uint8_t*>(text);
      break;
    }
    // cached lies before text in the storage, so length + 1 bytes stay inside it
    if (std::memcmp(cached, text, length + 1) == 0) return reinterpret_cast<const char*>(cached);
  }
  storage_take(p, length + 1);
  return text;
}

// Reads the name at the cursor into the storage as text.
bool read_name(const parser& p, reader& r, const char** name) {
  char* text = reinterpret_cast<char*>(storage_next(p));
  const std::size_t room = storage_left(p);
  std::size_t used = 0;
  std::size_t after = 0;
  const bool ok = dns_name::walk(r.base, r.end, r.pos, &after, [&](const std::uint8_t* label, std::size_t n) {
    // the label, its dot and the closing zero must fit
    if (room - used < 2) return false;
    const std::size_t written = dns_name::write_label_text(text + used, room - used - 2, label, n);
    if (written == 0) return false;
    used += written;
    text[used++] = '.';
    return true;
  });
  if (!ok || used >= room) return false;
  text[used] = '\0';
  r.pos = after;
  *name = cache_name(p, text, used);
  return true;
}

// Copies the PTR target at the cursor into the storage in expanded wire form.
bool expand_name(const parser& p, const reader& r, std::uint16_t* length) {
  std::uint8_t* out = storage_next(p);
  const std::size_t room = storage_left(p);
  std::size_t used = 0;
  std::size_t after = 0;
  const bool ok = dns_name::walk(r.base, r.end, r.pos, &after, [&](const std::uint8_t* label, std::size_t n) {
    if (n + 2 > room - used) return false;  // length byte, label, closing zero
    out[used] = static_cast<std::uint8_t>(n);
    std::memcpy(out + used + 1, label, n);
    used += n + 1;
    return true;
  });
  if (!ok || used >= room) return false;
  out[used++] = 0;
  *length = static_cast<std::uint16_t>(used);
  return true;
}

bool read_question(const parser& p, reader& r, tquestion* q) {
  tquestion out{};
  if (!read_name(p, r, &out.name) || !r.has(4)) return false;
  out._type = r.u16();
  out._class = r.u16();
  *q = out;
  return true;
}

bool decode_a(const parser& p, reader rd, tresource& out) {
  if (!rd.has(4) || storage_left(p) < kDottedQuadRoom) return false;
  char* text = reinterpret_cast<char*>(storage_next(p));
  char* c = text;
  for (int i = 0; i < 4; ++i) {
    const unsigned octet = rd.base[rd.pos + i];
    if (octet >= 100) *c++ = static_cast<char>('0' + octet / 100);
    if (octet >= 10) *c++ = static_cast<char>('0' + octet / 10 % 10);
    *c++ = static_cast<char>('0' + octet % 10);
    *c++ = i < 3 ? '.' : '\0';
  }
  storage_take(p, kDottedQuadRoom);
  out.known.a.ip = rd.u32();
  out.known.a.name = text;
  return true;
}

bool decode_aaaa(const parser& p, const reader& rd, tresource& out) {
  if (!rd.has(16) || storage_left(p) < kAaaaRoom) return false;
  std::memcpy(out.known.aaaa.ipv6, rd.base + rd.pos, 16);
  return true;
}

// rd spans the datagram up to the rdata's end, so a name's own bytes cannot
// run past its rdata (RFC 1035 section 4.1.3); pointers still reach back.
bool decode_name(const parser& p, reader rd, const char** name) { return read_name(p, rd, name); }

bool decode_srv(const parser& p, reader rd, tresource& out) {
  if (!rd.has(6)) return false;
  out.known.srv.priority = rd.u16();
  out.known.srv.weight = rd.u16();
  out.known.srv.port = rd.u16();
  return read_name(p, rd, &out.known.srv.name);
}

bool decode_known(const parser& p, const reader& rd, tresource& out) {
  switch (out._type) {
    case kTypeA: return decode_a(p, rd, out);
    case kTypeNS:
    case kTypeCNAME:
    case kTypePTR: return decode_name(p, rd, &out.known.ns.name);
    case kTypeAAAA: return decode_aaaa(p, rd, out);
    case kTypeSRV: return decode_srv(p, rd, out);
    default: return true;
  }
}

bool read_record(const parser& p, reader& r, tresource* record) {
  tresource out{};
  if (!read_name(p, r, &out.name) || !r.has(kRecordFixed)) return false;
  out._type = r.u16();
  out._class = r.u16();
  out.ttl = r.u32();
  const std::uint16_t wire_length = r.u16();
  if (!r.has(wire_length) || wire_length > storage_left(p)) return false;
  const reader rd{r.base, r.pos + wire_length, r.pos};
  out.rdata = storage_next(p);
  if (out._type == kTypePTR) {
    if (!expand_name(p, rd, &out.rdlength)) return false;
  } else {
    std::memcpy(storage_next(p), r.base + r.pos, wire_length);
    out.rdlength = wire_length;
  }
  storage_take(p, out.rdlength);
  if (!decode_known(p, rd, out)) return false;
  r.pos = rd.end;  // the next record starts after rdlength bytes, whatever the type read
  *record = out;
  return true;
}

bool read_header(tmessage* m, reader& r, std::uint16_t counts[4]) {
  if (!r.has(kHeaderSize)) return false;
  m->id = r.u16();
  const std::uint8_t b2 = r.base[r.pos++];
  const std::uint8_t b3 = r.base[r.pos++];
  m->header.qr = (b2 >> 7) & 1;
  m->header.opcode = (b2 & 0x78) >> 3;
  m->header.aa = (b2 >> 2) & 1;
  m->header.tc = (b2 >> 1) & 1;
  m->header.rd = b2 & 1;
  m->header.ra = (b3 >> 7) & 1;
  m->header.z = (b3 & 0x70) >> 4;
  m->header.rcode = b3 & 0x0F;
  for (int i = 0; i < 4; ++i) counts[i] = r.u16();
  return true;
}

// Reads one section. Each entry is parked at the top of the storage, below
// the one before, while its names and rdata grow from the bottom; once the
// section ends, the entries are put in order at the next multiple of 8 after
// the data. An entry is read only while the two ends leave room for it, so a
// section too big for the storage keeps its leading entries instead of
// failing whole, and an earlier section never gives up room to a later one.
// Returns true when every claimed entry was read.
template <class T, class ReadEntry>
bool read_section(tmessage* m, reader& r, std::uint16_t claimed, std::size_t min_entry, T** array, std::uint16_t* count,
                  ReadEntry read_entry) {
  // Counts beyond what the datagram holds end the parse at the first entry
  // that is not there.
  const std::size_t wanted = std::min<std::size_t>(claimed, (r.end - r.pos) / min_entry);
  const auto parked = [](std::size_t i) { return kStorage - (i + 1) * sizeof(T); };
  std::size_t n = 0;
  bool whole = wanted == claimed;
  for (; n < wanted; ++n) {
    if ((n + 1) * sizeof(T) > kStorage) {
      whole = false;
      break;
    }
    // The limit is a multiple of 8, so data that stays below it leaves an
    // aligned place for the array.
    const parser p{m, parked(n)};
    T entry{};
    if (static_cast<std::size_t>(m->_len) > p.limit || !read_entry(p, r, &entry)) {
      whole = false;
      break;
    }
    std::memcpy(m->_packet + parked(n), &entry, sizeof(T));
  }
  // Parked last entry first: reverse them where they stand, then move the
  // block down (it may overlap its new place) to just after the data.
  const std::size_t top = kStorage - n * sizeof(T);
  for (std::size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    std::uint8_t swap[sizeof(T)];
    std::memcpy(swap, m->_packet + top + i * sizeof(T), sizeof(T));
    std::memcpy(m->_packet + top + i * sizeof(T), m->_packet + top + (j - 1) * sizeof(T), sizeof(T));
    std::memcpy(m->_packet + top + (j - 1) * sizeof(T), swap, sizeof(T));
  }
  const std::size_t at = (static_cast<std::size_t>(m->_len) + 7) & ~std::size_t{7};  // <= top
  if (n > 0) std::memmove(m->_packet + at, m->_packet + top, n * sizeof(T));
  m->_len = static_cast<std::int32_t>(at + n * sizeof(T));
  *array = reinterpret_cast<T*>(m->_packet + at);  // memcpy created the entries in place
  *count = static_cast<std::uint16_t>(n);
  return whole;
}

bool read_sections(tmessage* m, reader& r, const std::uint16_t claimed[4]) {
  if (!read_section(m, r, claimed[0], kMinQuestion, &m->qd, &m->qdcount, read_question)) return false;
  presource* arrays[3] = {&m->an, &m->ns, &m->ar};
  std::uint16_t* counts[3] = {&m->ancount, &m->nscount, &m->arcount};
  for (int s = 0; s < 3; ++s) {
    if (!read_section(m, r, claimed[s + 1], kMinRecord, arrays[s], counts[s], read_record)) return false;
  }
  return true;
}

}  // namespace

ParseResult dns_message_parse(tmessage* m, const std::uint8_t* buf, std::size_t length) {
  if (!m || !buf) return ParseResult::kNoHeader;
  m->_buf = const_cast<std::uint8_t*>(buf);
  reader r{buf, std::min(length, kDatagram), 0};
  std::uint16_t counts[4];
  if (!read_header(m, r, counts)) return ParseResult::kNoHeader;
  return read_sections(m, r, counts) ? ParseResult::kWhole : ParseResult::kCutShort;
}

}  // namespace quorvel
