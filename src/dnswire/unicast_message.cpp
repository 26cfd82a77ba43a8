/*
 * Reads DNS messages into questions and records, and writes queries and records back to bytes.
 * ParseMessage lets a Reader move through the message, and the Reader uses ReadName for owner
 * names and ExpandData to store names in record data uncompressed. That is why NameData, ParseSrv
 * and ParseSoa can later work from a record's data alone, without the message it came in. The
 * writing functions append to a vector the caller owns, and the caller has to keep header counts
 * and appended records in step.
 */
#include "dnswire/unicast_message.h"

#include <algorithm>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"

namespace quorvel::unicast {

namespace {

using dns::kHeaderSize;
using dns::kRecordFixed;
constexpr std::size_t kSrvFixed = 6;   // priority, weight, port
constexpr std::size_t kSoaFixed = 20;  // serial, refresh, retry, expire, minimum
constexpr std::uint8_t kQrBit = 0x80;
constexpr std::uint8_t kAaBit = 0x04;
constexpr std::uint8_t kTcBit = 0x02;
constexpr std::uint8_t kRdBit = 0x01;
constexpr int kOpcodeShift = 3;
constexpr std::uint8_t kOpcodeMask = 0x0F;
constexpr std::uint8_t kRcodeMask = 0x0F;
constexpr int kExtendedRcodeShift = 24;  // in the OPT record's TTL

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Read32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A name at data[pos], possibly compressed, within data[0..length): its text
// form and its uncompressed wire form. *after is the first byte past it.
bool ReadName(const std::uint8_t* data, std::size_t length, std::size_t pos, std::size_t* after, std::string* text,
              std::vector<std::uint8_t>* wire) {
  char label_text[2 * dns_name::kMaxLabel];
  // Counted over the expanded labels, so a short compressed name that unfolds to more than the
  // limit is refused too.
  std::size_t wire_size = 1;  // the root's zero byte
  const bool ok = dns_name::walk(data, length, pos, after, [&](const std::uint8_t* label, std::size_t size) {
    // RFC 1035 section 3.1: 255 bytes at most, length bytes and root included.
    wire_size += 1 + size;
    if (wire_size > dns_name::kMaxNameWire) return false;
    const std::size_t n = dns_name::write_label_text(label_text, sizeof label_text, label, size);
    if (n == 0) return false;
    // Text and wire form are appended to what is already there, and a failed read may leave part
    // of a name behind. The root has no labels, so its text is empty.
    if (text != nullptr) {
      text->append(label_text, n);
      *text += '.';
    }
    if (wire != nullptr) {
      wire->push_back(static_cast<std::uint8_t>(size));
      wire->insert(wire->end(), label, label + size);
    }
    return true;
  });
  if (ok && wire != nullptr) wire->push_back(0);
  return ok;
}

// The record's data with its names uncompressed; nothing when they are
// malformed or run past the data.
std::optional<std::vector<std::uint8_t>> ExpandData(const std::uint8_t* data, std::size_t length, std::uint16_t type,
                                                    std::size_t start, std::size_t end) {
  std::vector<std::uint8_t> out;
  std::size_t pos = start;
  const auto name = [&]() {
    std::size_t after = 0;
    // A pointer may lead anywhere in the message, but the name's own bytes must end within this
    // record. With "b." at offset 12, the data 1 'a' 0xC0 0x0C becomes 1 'a' 1 'b' 0.
    if (!ReadName(data, length, pos, &after, nullptr, &out) || after > end) return false;
    pos = after;
    return true;
  };
  const auto fixed = [&](std::size_t n) {
    // pos never passes end, because name() checks it as well, so the subtraction cannot wrap.
    if (end - pos < n) return false;
    out.insert(out.end(), data + pos, data + pos + n);
    pos += n;
    return true;
  };
  switch (type) {
    case dns::kTypePTR:
    case dns::kTypeCNAME:
    case dns::kTypeNS:
      if (!name()) return std::nullopt;
      break;
    case dns::kTypeSRV:
      if (!fixed(kSrvFixed) || !name()) return std::nullopt;
      break;
    case dns::kTypeSOA:
      // The primary name, the mailbox name and then the five numbers, in the order ParseSoa reads
      // them.
      if (!name() || !name() || !fixed(kSoaFixed)) return std::nullopt;
      break;
    default:
      // Other data is kept as it came, whatever it holds: a record this
      // reader does not look into (an NSEC with an empty window block, say)
      // never costs the rest of the message.
      return std::vector<std::uint8_t>(data + start, data + end);
  }
  return out;
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length), pos_(kHeaderSize) {}

  bool ReadQuestion(Question& q) {
    std::size_t after = 0;
    if (!ReadName(data_, length_, pos_, &after, &q.name, nullptr)) return false;
    if (length_ - after < 4) return false;
    q.type = Read16(data_ + after);
    q.cls = Read16(data_ + after + 2);
    pos_ = after + 4;
    return true;
  }

  // False on a fault that ends the message; *kept false for a record whose
  // own data is malformed (it is skipped).
  bool ReadRecord(Record& r, bool* kept) {
    std::size_t after = 0;
    if (!ReadName(data_, length_, pos_, &after, &r.name, nullptr)) return false;
    if (length_ - after < kRecordFixed) return false;
    const std::uint8_t* p = data_ + after;
    r.type = Read16(p);
    r.cls = Read16(p + 2);
    r.ttl = Read32(p + 4);
    const std::size_t rdlength = Read16(p + 8);
    const std::size_t start = after + kRecordFixed;
    if (length_ - start < rdlength) return false;
    // Moved to the next record before the data is looked into, so a record with malformed names
    // can be dropped and reading goes on behind it.
    pos_ = start + rdlength;
    auto rdata = ExpandData(data_, length_, r.type, start, pos_);
    *kept = rdata.has_value();
    if (*kept) r.rdata = std::move(*rdata);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t pos_;
};

}  // namespace

std::optional<Message> ParseMessage(const std::uint8_t* data, std::size_t length) {
  // Nothing is returned only for missing data or less than a header. A fault further on gives the
  // part read so far, with complete set to false.
  if (data == nullptr || length < kHeaderSize) return std::nullopt;
  Message m;
  m.header.id = Read16(data);
  m.header.response = (data[2] & kQrBit) != 0;
  // The mask drops the response bit, which the shift leaves above the opcode: 0xA8 shifted by 3 is
  // 0x15, and masked it is 5.
  m.header.opcode = static_cast<std::uint8_t>((data[2] >> kOpcodeShift) & kOpcodeMask);
  m.header.authoritative = (data[2] & kAaBit) != 0;
  m.header.truncated = (data[2] & kTcBit) != 0;
  m.header.recursion_desired = (data[2] & kRdBit) != 0;
  m.header.rcode = data[3] & kRcodeMask;
  const std::uint16_t counts[4] = {Read16(data + 4), Read16(data + 6), Read16(data + 8), Read16(data + 10)};

  Reader reader(data, length);
  // Bounded by the counts, and each pass reads at least five bytes.
  for (std::uint16_t i = 0; i < counts[0]; ++i) {
    Question q;
    if (!reader.ReadQuestion(q)) {
      m.complete = false;
      return m;
    }
    m.questions.push_back(std::move(q));
  }
  // In wire order, so that counts[s + 1] belongs to sections[s]; counts[0] is the questions'.
  std::vector<Record>* sections[3] = {&m.answers, &m.authority, &m.additional};
  for (int s = 0; s < 3; ++s) {
    for (std::uint16_t i = 0; i < counts[s + 1]; ++i) {
      Record r;
      bool kept = false;
      if (!reader.ReadRecord(r, &kept)) {
        m.complete = false;
        return m;
      }
      // A record dropped for its data does not clear complete, so a caller cannot learn from that
      // flag that one is gone.
      if (!kept) continue;
      // The first OPT record of the additional section is absorbed into the message's own fields.
      // A further one, or one in another section, is kept as an ordinary record.
      if (s == 2 && r.type == dns::kTypeOPT && !m.edns_udp_size) {
        m.edns_udp_size = r.cls;
        // The top byte of the TTL holds the upper bits of the response code: a TTL of 0x01000000
        // with 0 in the header gives 1 * 16 + 0 = 16.
        m.header.rcode = static_cast<std::uint16_t>(m.header.rcode | (r.ttl >> kExtendedRcodeShift) << 4);
        continue;
      }
      sections[s]->push_back(std::move(r));
    }
  }
  return m;
}

// ---- writing ----

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  AppendU16(out, static_cast<std::uint16_t>(value >> 16));
  AppendU16(out, static_cast<std::uint16_t>(value));
}

bool AppendName(std::vector<std::uint8_t>& out, std::string_view name) {
  // A string_view need not end in a zero byte, which text_to_wire's C string needs, hence the
  // copy.
  const std::string text(name);
  std::uint8_t wire[dns_name::kMaxWire];
  const std::size_t n = dns_name::text_to_wire(text.c_str(), wire);
  // Nothing has been appended at this point, so a refused name leaves out as it was.
  if (n == 0) return false;
  out.insert(out.end(), wire, wire + n);
  return true;
}

bool AppendRecord(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type, std::uint16_t cls,
                  std::uint32_t ttl, const std::vector<std::uint8_t>& rdata) {
  // A longer rdata would not fit the 16-bit length field. This check and the name come before the
  // first fixed field, so a refused record leaves no partial bytes.
  if (rdata.size() > 0xFFFF) return false;
  const std::size_t before = out.size();
  if (!AppendName(out, name)) return false;
  AppendU16(out, type);
  AppendU16(out, cls);
  AppendU32(out, ttl);
  AppendU16(out, static_cast<std::uint16_t>(rdata.size()));
  out.insert(out.end(), rdata.begin(), rdata.end());
  return out.size() > before;
}

void AppendHeader(std::vector<std::uint8_t>& out, const Header& h, std::uint16_t qdcount, std::uint16_t ancount,
                  std::uint16_t nscount, std::uint16_t arcount) {
  AppendU16(out, h.id);
  // Opcode 5 with only the response bit set gives 0x80 | 5 << 3 = 0xA8, the byte ParseMessage
  // takes apart again.
  out.push_back(static_cast<std::uint8_t>((h.response ? kQrBit : 0) | (h.opcode & kOpcodeMask) << kOpcodeShift |
                                          (h.authoritative ? kAaBit : 0) | (h.truncated ? kTcBit : 0) |
                                          (h.recursion_desired ? kRdBit : 0)));
  // Only the low four bits fit in the header. An extended code such as 16 is written as 0 here,
  // since its upper bits belong in an OPT record.
  out.push_back(static_cast<std::uint8_t>(h.rcode & kRcodeMask));
  AppendU16(out, qdcount);
  AppendU16(out, ancount);
  AppendU16(out, nscount);
  AppendU16(out, arcount);
}

std::optional<std::vector<std::uint8_t>> BuildQuery(std::uint16_t id, std::string_view name, std::uint16_t type,
                                                    std::uint16_t cls, const QueryOptions& options) {
  std::vector<std::uint8_t> out;
  Header h;
  h.id = id;
  h.opcode = dns::kOpcodeQuery;
  h.recursion_desired = options.recursion_desired;
  // A buffer size of 0 asks for no OPT record. The same flag sets the additional count and decides
  // on the record below, so the two agree.
  const bool edns = options.edns_udp_size != 0;
  AppendHeader(out, h, 1, 0, 0, edns ? 1 : 0);
  if (!AppendName(out, name)) return std::nullopt;
  AppendU16(out, type);
  AppendU16(out, cls);
  // RFC 6891 section 6.1.2: root owner, the buffer size in the class, TTL 0
  // (no extended code, version 0, DNSSEC not wanted), no options.
  if (edns) AppendRecord(out, ".", dns::kTypeOPT, options.edns_udp_size, 0, {});
  return out;
}

// ---- record data ----

std::optional<std::string> NameData(const Record& record) {
  if (record.type != dns::kTypePTR && record.type != dns::kTypeCNAME && record.type != dns::kTypeNS)
    return std::nullopt;
  std::string text;
  std::size_t after = 0;
  // The names were uncompressed when the message was parsed, so the data is read from offset 0 as
  // a buffer of its own.
  if (!ReadName(record.rdata.data(), record.rdata.size(), 0, &after, &text, nullptr)) return std::nullopt;
  return text;
}

std::optional<SrvData> ParseSrv(const Record& record) {
  const auto& d = record.rdata;
  // The shortest target is the root's single zero byte, so 7 bytes are the least an SRV record can
  // have.
  if (record.type != dns::kTypeSRV || d.size() < kSrvFixed + 1) return std::nullopt;
  SrvData srv{Read16(d.data()), Read16(d.data() + 2), Read16(d.data() + 4), {}};
  std::size_t after = 0;
  if (!ReadName(d.data(), d.size(), kSrvFixed, &after, &srv.target, nullptr)) return std::nullopt;
  return srv;
}

std::optional<SoaData> ParseSoa(const Record& record) {
  const auto& d = record.rdata;
  if (record.type != dns::kTypeSOA) return std::nullopt;
  SoaData soa;
  std::size_t after = 0;
  if (!ReadName(d.data(), d.size(), 0, &after, &soa.primary, nullptr)) return std::nullopt;
  // The position is passed by value, so after can be both the start of this name and the place for
  // its end.
  if (!ReadName(d.data(), d.size(), after, &after, &soa.mailbox, nullptr)) return std::nullopt;
  if (d.size() - after < kSoaFixed) return std::nullopt;
  const std::uint8_t* p = d.data() + after;
  soa.serial = Read32(p);
  soa.refresh = Read32(p + 4);
  soa.retry = Read32(p + 8);
  soa.expire = Read32(p + 12);
  soa.minimum = Read32(p + 16);
  return soa;
}

std::string FoldCase(std::string_view name) {
  std::string out(name);
  // Only A to Z change, whatever the locale, and other bytes stay as they are.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// Compares text, not wire forms, so "a" and "a." differ: both names need the final dot, or
// neither.
bool SameName(std::string_view a, std::string_view b) { return FoldCase(a) == FoldCase(b); }

}  // namespace quorvel::unicast
