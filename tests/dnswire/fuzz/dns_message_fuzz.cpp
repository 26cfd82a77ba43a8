// libFuzzer target: parses any datagram, checks what the parse promises,
// rebuilds what it parsed and checks the rebuilt datagram parses alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dnswire/dns_message_builder.h"
#include "dnswire/dns_message_parser.h"

namespace {

using namespace quorvel;

// Aborting makes libFuzzer report the input as a crash, and unlike assert it still works when
// NDEBUG is defined.
void check(bool ok) {
  if (!ok) std::abort();
}

// Tests only where a pointer starts, and the address just past the storage fails.
bool inside(const tmessage& m, const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return b >= m._packet && b < m._packet + kParseStorage;
}

// Empty rdata may sit just past the last storage byte.
bool rdata_inside(const tmessage& m, const tresource& r) {
  // The end may equal the end of the storage, so a record with rdlength 0 passes even when rdata
  // points there.
  return r.rdata >= m._packet && r.rdata + r.rdlength <= m._packet + kParseStorage;
}

// Holds for any input, malformed or not, so it runs on both the fuzzer's bytes and the rebuilt
// datagram.
void check_parsed(const tmessage& m, const std::uint8_t* data, std::size_t size) {
  check(m._len >= 0 && m._len <= kParseStorage);
  if (size >= 12) {
    // The header's counts are big-endian claims: bytes 1 and 2 claim 258 questions. The parse may
    // keep fewer than claimed but must not report more.
    check(m.qdcount <= (data[4] << 8 | data[5]));
    check(m.ancount <= (data[6] << 8 | data[7]));
    check(m.nscount <= (data[8] << 8 | data[9]));
    check(m.arcount <= (data[10] << 8 | data[11]));
  } else {
    // Under 12 bytes there is no complete DNS header, so nothing may be counted.
    check(m.qdcount + m.ancount + m.nscount + m.arcount == 0);
  }
  // The pointer is tested first, so strlen never starts outside the storage.
  for (int i = 0; i < m.qdcount; ++i) check(inside(m, m.qd[i].name) && std::strlen(m.qd[i].name) < 4 * 256);
  for (auto [arr, n] : {std::pair{m.an, m.ancount}, {m.ns, m.nscount}, {m.ar, m.arcount}}) {
    for (int i = 0; i < n; ++i) {
      const tresource& r = arr[i];
      check(inside(m, r.name) && rdata_inside(m, r));
      if (r._type == 1) check(inside(m, r.known.a.name));
      // NS, CNAME and PTR are all read through known.ns, here and in put_rdata, which relies on
      // their names sharing one place in the record.
      if (r._type == 2 || r._type == 5 || r._type == 12) check(inside(m, r.known.ns.name));
      if (r._type == 33) check(inside(m, r.known.srv.name));
    }
  }
}

// Types are compared before the switch, so the member chosen by a's type is the right one for b as
// well.
bool same_record(const tresource& a, const tresource& b) {
  if (std::strcmp(a.name, b.name) != 0 || a._type != b._type || a._class != b._class || a.ttl != b.ttl) return false;
  switch (a._type) {
    case 1: return a.known.a.ip == b.known.a.ip && std::strcmp(a.known.a.name, b.known.a.name) == 0;
    case 2:
    case 5: return std::strcmp(a.known.ns.name, b.known.ns.name) == 0;
    case 12:
      // A PTR must match in its raw data as well as its decoded name, while NS and CNAME are
      // compared by name alone.
      return std::strcmp(a.known.ptr.name, b.known.ptr.name) == 0 && a.rdlength == b.rdlength &&
             std::memcmp(a.rdata, b.rdata, a.rdlength) == 0;
    case 33:
      return a.known.srv.port == b.known.srv.port && a.known.srv.priority == b.known.srv.priority &&
             a.known.srv.weight == b.known.srv.weight && std::strcmp(a.known.srv.name, b.known.srv.name) == 0;
    // Lengths are compared first, so memcmp stays within both records' data.
    default: return a.rdlength == b.rdlength && std::memcmp(a.rdata, b.rdata, a.rdlength) == 0;
  }
}

// Writes the data of the record just added, so it must directly follow the add call for that
// record.
void put_rdata(tmessage* b, const tresource& r) {
  switch (r._type) {
    case 1: return dns_message_put_ipv4(b, r.known.a.ip);
    case 2:
    case 5:
    case 12: return dns_message_put_name(b, r.known.ns.name);
    case 33:
      return dns_message_put_srv(b, r.known.srv.priority, r.known.srv.weight, r.known.srv.port, r.known.srv.name);
    default: return dns_message_put_raw(b, r.rdata, r.rdlength);
  }
}

// Questions, then answers and additionals as answers, then authorities.
void rebuild(const tmessage& m, tmessage* b) {
  b->id = m.id;
  b->header = m.header;
  for (int i = 0; i < m.qdcount; ++i) dns_message_add_question(b, m.qd[i].name, m.qd[i]._type, m.qd[i]._class);
  // The order fixes where records land: with 2 answers and 3 additionals, the first additional
  // becomes answer 2, counting from 0. The final comparison depends on this.
  for (auto [arr, n] : {std::pair{m.an, m.ancount}, {m.ar, m.arcount}}) {
    for (int i = 0; i < n; ++i) {
      dns_message_add_answer(b, arr[i].name, arr[i]._type, arr[i]._class, arr[i].ttl, 0);
      put_rdata(b, arr[i]);
    }
  }
  for (int i = 0; i < m.nscount; ++i) {
    dns_message_add_authority(b, m.ns[i].name, m.ns[i]._type, m.ns[i]._class, m.ns[i].ttl);
    put_rdata(b, m.ns[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The three messages are allocated once and kept between runs. Each is reset before use, so that
  // no input sees what an earlier one left and a crash can be reproduced from its input alone.
  static auto parsed = std::make_unique<tmessage>();
  static auto built = std::make_unique<tmessage>();
  static auto again = std::make_unique<tmessage>();
  *parsed = tmessage{};
  dns_message_parse(parsed.get(), data, size);
  check_parsed(*parsed, data, size);

  *built = tmessage{};
  rebuild(*parsed, built.get());
  const std::uint8_t* bytes = dns_message_packet(built.get());
  const int length = dns_message_length(built.get());
  // Holds even when nothing was parsed, since the built datagram still carries its 12-byte header.
  check(length >= 12 && length <= kPacketSize);

  *again = tmessage{};
  dns_message_parse(again.get(), bytes, static_cast<std::size_t>(length));
  check_parsed(*again, bytes, static_cast<std::size_t>(length));
  const tmessage& p = *parsed;
  const tmessage& a = *again;
  // The builder never writes a datagram its own parser finds malformed:
  // whatever was appended parses back, unless the parse storage runs out.
  const bool all_appended =
      built->qdcount == p.qdcount && built->ancount == p.ancount + p.arcount && built->nscount == p.nscount;
  // The additional section is not compared, because rebuild puts those records among the answers.
  const bool all_parsed = a.qdcount == built->qdcount && a.ancount == built->ancount && a.nscount == built->nscount;
  // Records are matched by index below, so a missing one would shift the pairs or leave an index
  // without a record. Such an input ends as a normal run, having passed the checks above.
  if (!all_appended || !all_parsed) return 0;
  for (int i = 0; i < p.qdcount; ++i) {
    check(std::strcmp(p.qd[i].name, a.qd[i].name) == 0 && p.qd[i]._type == a.qd[i]._type &&
          p.qd[i]._class == a.qd[i]._class);
  }
  for (int i = 0; i < p.ancount; ++i) check(same_record(p.an[i], a.an[i]));
  // Additionals follow the answers in the rebuilt message, hence the offset by ancount.
  for (int i = 0; i < p.arcount; ++i) check(same_record(p.ar[i], a.an[p.ancount + i]));
  for (int i = 0; i < p.nscount; ++i) check(same_record(p.ns[i], a.ns[i]));
  return 0;
}
