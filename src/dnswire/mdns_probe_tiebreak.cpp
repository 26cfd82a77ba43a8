#include "dnswire/mdns_probe_tiebreak.h"

#include <algorithm>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/mdns_records.h"

namespace quorvel::tiebreak {
namespace {

// The uncompressed wire form of a name in text form; nothing for a text that
// is no name.
void append_name(std::vector<std::uint8_t>& out, const char* text) {
  std::uint8_t wire[dns_name::kMaxWire];
  const std::size_t n = text != nullptr ? dns_name::text_to_wire(text, wire) : 0;
  out.insert(out.end(), wire, wire + n);
}

void append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::vector<std::uint8_t> srv_data(std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                                   const char* target) {
  std::vector<std::uint8_t> out;
  append16(out, priority);
  append16(out, weight);
  append16(out, port);
  append_name(out, target);
  return out;
}

}  // namespace

Entry entry_of(const tmdnsdr_struct& r, std::uint16_t cls) {
  Entry e{cls, r.rr._type, {}};
  if (!r.rdata_bytes.empty()) {
    e.data = r.rdata_bytes;
  } else if (r.rr._type == dns::kTypeSRV) {
    e.data = srv_data(r.rr.srv.prio, r.rr.srv.weight, r.rr.srv.port, r.rr.rdname);
  } else {
    append_name(e.data, r.rr.rdname);
  }
  return e;
}

// The parser keeps a PTR's target expanded but other data as it came, where
// a name may be a pointer into the rest of the message.
Entry entry_of(const tresource& r) {
  Entry e{dns::ClassOf(r._class), r._type, {}};
  if (r._type == dns::kTypeSRV && r.known.srv.name != nullptr) {
    e.data = srv_data(r.known.srv.priority, r.known.srv.weight, r.known.srv.port, r.known.srv.name);
  } else if (r._type != dns::kTypePTR && records::target_of(r) != nullptr) {
    append_name(e.data, records::target_of(r));
  } else if (r.rdata != nullptr) {
    e.data.assign(r.rdata, r.rdata + r.rdlength);
  }
  return e;
}

Outcome compare(std::vector<Entry> ours, std::vector<Entry> theirs) {
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  // Pairwise in order; when one set is the other's beginning, the longer is later.
  const auto order = ours <=> theirs;
  if (order > 0) return Outcome::kOursLater;
  if (order < 0) return Outcome::kTheirsLater;
  return Outcome::kSame;
}

}  // namespace quorvel::tiebreak
