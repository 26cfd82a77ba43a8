/*
 * Appends a keyed hash record to a DNS message and checks such a record on a response. Both
 * directions lay out the same variables and hash them through Mac, so a change to the field order
 * in one place changes what is signed and what is accepted. Signing returns the MAC beside the
 * bytes, and the caller has to keep it, because checking feeds the request's MAC into the hash of
 * the response. Checking walks the raw bytes to find where the last record starts and parses the
 * message separately to get the record's fields.
 */
#include "dnswire/tsig.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/hmac_sha256.h"
#include "dnswire/unicast_message.h"

namespace quorvel {

namespace {

using dns::kHeaderSize;
constexpr std::size_t kIdOffset = 0;
constexpr std::size_t kArcountOffset = 10;
using dns::kRecordFixed;

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// Six bytes, high ones first: 0x000100020003 goes out as 0x0001 and then 0x00020003. Bits above
// the 48th are cut off.
void Append48(std::vector<std::uint8_t>& out, std::uint64_t value) {
  unicast::AppendU16(out, static_cast<std::uint16_t>(value >> 32));
  unicast::AppendU32(out, static_cast<std::uint32_t>(value));
}

// RFC 2845 section 3.4.2: the variables that follow the message into the MAC.
std::vector<std::uint8_t> Variables(const TsigKey& key, std::uint64_t time_signed, std::uint16_t fudge,
                                    std::uint16_t error, const std::vector<std::uint8_t>& other) {
  std::vector<std::uint8_t> v;
  // Both names are hashed in lower case, so signer and checker get the same bytes however each
  // spells them. The class and the zero TTL are those SignWithTsig gives the record.
  unicast::AppendName(v, unicast::FoldCase(key.name));
  unicast::AppendU16(v, dns::kClassANY);
  unicast::AppendU32(v, 0);
  unicast::AppendName(v, unicast::FoldCase(key.algorithm));
  Append48(v, time_signed);
  unicast::AppendU16(v, fudge);
  unicast::AppendU16(v, error);
  unicast::AppendU16(v, static_cast<std::uint16_t>(other.size()));
  v.insert(v.end(), other.begin(), other.end());
  return v;
}

std::vector<std::uint8_t> Mac(const TsigKey& key, std::initializer_list<std::span<const std::uint8_t>> pieces) {
  HmacSha256 hmac(key.secret);
  for (const auto piece : pieces) hmac.Update(piece);
  const Sha256Digest digest = hmac.Final();
  return {digest.begin(), digest.end()};
}

// Where the message's last record starts, or nothing when the message
// cannot be walked to its end.
std::optional<std::size_t> LastRecordStart(const std::vector<std::uint8_t>& m) {
  if (m.size() < kHeaderSize) return std::nullopt;
  const std::uint8_t* d = m.data();
  const std::size_t questions = Read16(d + 4);
  // Offsets 6, 8 and 10 hold the answer, authority and additional counts. The sections follow one
  // another without a gap, so one loop over the sum reaches the last record.
  const std::size_t records = std::size_t{Read16(d + 6)} + Read16(d + 8) + Read16(d + 10);
  if (records == 0) return std::nullopt;
  std::size_t pos = kHeaderSize;
  const auto skip_name = [&]() {
    std::size_t after = 0;
    // The visitor accepts each label unread, since only the position after the name is wanted.
    if (!dns_name::walk(d, m.size(), pos, &after, [](const std::uint8_t*, std::size_t) { return true; })) return false;
    pos = after;
    return true;
  };
  for (std::size_t i = 0; i < questions; ++i) {
    if (!skip_name() || m.size() - pos < 4) return std::nullopt;
    pos += 4;
  }
  std::size_t last = pos;
  for (std::size_t i = 0; i < records; ++i) {
    // Noted before the record is stepped over, so that after the loop it still points at the last
    // one: with records at 33 and 49, it ends as 49.
    last = pos;
    if (!skip_name() || m.size() - pos < kRecordFixed) return std::nullopt;
    const std::size_t rdlength = Read16(d + pos + 8);
    pos += kRecordFixed;
    if (m.size() - pos < rdlength) return std::nullopt;
    pos += rdlength;
  }
  return last;
}

struct TsigFields {
  std::string algorithm;
  std::uint64_t time_signed = 0;
  std::uint16_t fudge = 0;
  std::vector<std::uint8_t> mac;
  std::uint16_t original_id = 0;
  std::uint16_t error = 0;
  std::vector<std::uint8_t> other;
};

std::optional<TsigFields> ReadTsigData(const std::vector<std::uint8_t>& r) {
  TsigFields f;
  std::size_t pos = 0;
  std::size_t after = 0;
  char label[2 * dns_name::kMaxLabel];
  // The record's data is walked by itself, from offset 0. Each label gets a dot after it, so the
  // algorithm has the final dot that the key's algorithm also carries.
  if (!dns_name::walk(r.data(), r.size(), 0, &after, [&](const std::uint8_t* l, std::size_t n) {
        const std::size_t w = dns_name::write_label_text(label, sizeof label, l, n);
        f.algorithm.append(label, w);
        f.algorithm += '.';
        return w != 0;
      }))
    return std::nullopt;
  pos = after;
  const auto need = [&](std::size_t n) { return r.size() - pos >= n; };
  // The time takes 6 of these bytes, the fudge 2 and the MAC size 2.
  if (!need(10)) return std::nullopt;
  // The words are widened to 64 bits before the shift, since the top one moves up by 32.
  f.time_signed = std::uint64_t{Read16(r.data() + pos)} << 32 | std::uint64_t{Read16(r.data() + pos + 2)} << 16 |
                  Read16(r.data() + pos + 4);
  f.fudge = Read16(r.data() + pos + 6);
  const std::size_t mac_size = Read16(r.data() + pos + 8);
  pos += 10;
  // The 6 covers the original ID, the error and the other length, which are read after the MAC
  // with no further check.
  if (!need(mac_size + 6)) return std::nullopt;
  f.mac.assign(r.begin() + static_cast<std::ptrdiff_t>(pos), r.begin() + static_cast<std::ptrdiff_t>(pos + mac_size));
  pos += mac_size;
  f.original_id = Read16(r.data() + pos);
  f.error = Read16(r.data() + pos + 2);
  const std::size_t other_size = Read16(r.data() + pos + 4);
  pos += 6;
  if (!need(other_size)) return std::nullopt;
  f.other.assign(r.begin() + static_cast<std::ptrdiff_t>(pos),
                 r.begin() + static_cast<std::ptrdiff_t>(pos + other_size));
  return f;
}

// Compares in time that does not depend on where the first difference is.
bool SameMac(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  // A differing bit leaves a 1 in diff that later bytes cannot clear, so the loop runs through all
  // the bytes and needs no early exit.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

}  // namespace

SignedMessage SignWithTsig(const std::vector<std::uint8_t>& message, const TsigKey& key, std::uint64_t time_signed) {
  SignedMessage out;
  // A message without a whole header gets empty bytes and an empty MAC, which is how the caller
  // can tell.
  if (message.size() < kHeaderSize) return out;
  // The hash covers the message before its additional count is raised. The temporary vector of
  // variables is only viewed by the span, but it lives until the end of this statement, after Mac
  // has returned.
  out.mac = Mac(key, {message, Variables(key, time_signed, kTsigFudgeSeconds, 0, {})});
  // RFC 2845 section 2.3: the record's data; the names are not compressed.
  std::vector<std::uint8_t> rdata;
  unicast::AppendName(rdata, key.algorithm);
  Append48(rdata, time_signed);
  unicast::AppendU16(rdata, kTsigFudgeSeconds);
  unicast::AppendU16(rdata, static_cast<std::uint16_t>(out.mac.size()));
  rdata.insert(rdata.end(), out.mac.begin(), out.mac.end());
  // The original ID: CheckTsig puts this field back into the header before hashing.
  unicast::AppendU16(rdata, Read16(message.data() + kIdOffset));
  unicast::AppendU16(rdata, 0);  // error
  unicast::AppendU16(rdata, 0);  // other length
  out.bytes = message;
  unicast::AppendRecord(out.bytes, key.name, dns::kTypeTSIG, dns::kClassANY, 0, rdata);
  // Raised only now, after the MAC was taken over the old count: a message with one additional
  // record was hashed with 1 and is sent with 2.
  Put16(out.bytes, kArcountOffset, static_cast<std::uint16_t>(Read16(message.data() + kArcountOffset) + 1));
  return out;
}

TsigVerdict CheckTsig(const std::vector<std::uint8_t>& response, const TsigKey& key,
                      const std::vector<std::uint8_t>& request_mac) {
  TsigVerdict verdict;
  const auto last = LastRecordStart(response);
  // With a nonzero additional count the last record belongs to that section, and the subtraction
  // of one further down cannot wrap.
  if (!last || Read16(response.data() + kArcountOffset) == 0) return verdict;
  const auto parsed = unicast::ParseMessage(response.data(), response.size());
  if (!parsed || parsed->additional.empty()) return verdict;
  const unicast::Record& tsig = parsed->additional.back();
  if (tsig.type != dns::kTypeTSIG) return verdict;
  const auto fields = ReadTsigData(tsig.rdata);
  if (!fields) return verdict;
  verdict.present = true;
  // Filled in before the key is compared, so the caller sees the error code even when the record
  // names another key or has no MAC.
  verdict.error = fields->error;
  if (!unicast::SameName(tsig.name, key.name) || !unicast::SameName(fields->algorithm, key.algorithm) ||
      fields->mac.empty())
    return verdict;
  // RFC 2845 section 3.4.1: the request's MAC, then the response as it was
  // before the record was added (original ID, one record fewer), then the
  // variables.
  std::vector<std::uint8_t> unsigned_part(response.begin(), response.begin() + static_cast<std::ptrdiff_t>(*last));
  // The ID in the header may differ from the one that was signed, so the signed one is restored.
  Put16(unsigned_part, kIdOffset, fields->original_id);
  Put16(unsigned_part, kArcountOffset, static_cast<std::uint16_t>(Read16(response.data() + kArcountOffset) - 1));
  std::vector<std::uint8_t> mac_size;
  // The request's MAC is hashed with its length in front: the 32 bytes of an HMAC-SHA256 give 0x00
  // 0x20.
  unicast::AppendU16(mac_size, static_cast<std::uint16_t>(request_mac.size()));
  const std::vector<std::uint8_t> expected =
      Mac(key, {mac_size, request_mac, unsigned_part,
                Variables(key, fields->time_signed, fields->fudge, fields->error, fields->other)});
  verdict.valid = SameMac(expected, fields->mac);
  return verdict;
}

}  // namespace quorvel
