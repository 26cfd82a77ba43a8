/*
 * Builds DNS UPDATE messages by appending to one growing byte vector, makes the record data they
 * carry, and puts response codes into words. The header goes first with its counts already set, so
 * the sections must follow in its order with exactly that many records. A name that cannot be
 * encoded ends the work with nothing returned, and the bytes gathered so far are dropped.
 */
#include "dnswire/dns_update.h"

#include <string>

#include "dnswire/dns_types.h"
#include "dnswire/unicast_message.h"

namespace quorvel::unicast {

std::optional<std::vector<std::uint8_t>> BuildUpdate(std::uint16_t id, const UpdateRequest& request) {
  const std::size_t prerequisites = request.absent.size();
  const std::size_t updates = request.add.size() + request.remove.size();
  // The header's counts are 16 bits wide. Without this test the casts below would turn 65,536
  // records into a count of 0.
  if (prerequisites > 0xFFFF || updates > 0xFFFF) return std::nullopt;
  std::vector<std::uint8_t> out;
  Header h;
  h.id = id;
  h.opcode = dns::kOpcodeUpdate;
  // RFC 2136 section 2: the zone, prerequisite and update sections take the
  // places of the question, answer and authority sections.
  AppendHeader(out, h, 1, static_cast<std::uint16_t>(prerequisites), static_cast<std::uint16_t>(updates), 0);
  // The zone section has one entry in the shape of a question: name, type SOA and class, with no
  // TTL or data.
  if (!AppendName(out, request.zone)) return std::nullopt;
  AppendU16(out, dns::kTypeSOA);
  AppendU16(out, dns::kClassIN);
  for (const auto& [name, type] : request.absent) {
    if (!AppendRecord(out, name, type, dns::kClassNONE, 0, {})) return std::nullopt;
  }
  for (const UpdateRecord& r : request.add) {
    // The class tells the server what to do with an update record: the zone's own class adds it,
    // NONE deletes it.
    if (!AppendRecord(out, r.name, r.type, dns::kClassIN, r.ttl, r.rdata)) return std::nullopt;
  }
  for (const UpdateRecord& r : request.remove) {
    // The data picks out the one record to delete. The TTL has to be 0 in a deletion, so r.ttl is
    // not used.
    if (!AppendRecord(out, r.name, r.type, dns::kClassNONE, 0, r.rdata)) return std::nullopt;
  }
  // The length is known only after the names are encoded, so the limit is tested on the finished
  // message.
  if (out.size() > dns::kMaxTcpMessage) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> NameRdata(const std::string& name) {
  std::vector<std::uint8_t> out;
  if (!AppendName(out, name)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> SrvRdata(std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                                                  const std::string& target) {
  std::vector<std::uint8_t> out;
  AppendU16(out, priority);
  AppendU16(out, weight);
  AppendU16(out, port);
  if (!AppendName(out, target)) return std::nullopt;
  return out;
}

std::string ResponseCodeText(std::uint16_t rcode) {
  switch (rcode) {
    case dns::kRcodeNoError: return "NOERROR";
    case dns::kRcodeFormErr: return "FORMERR (the server could not read the request)";
    case dns::kRcodeServFail: return "SERVFAIL (the server failed)";
    case dns::kRcodeNxDomain: return "NXDOMAIN (the name does not exist)";
    case dns::kRcodeNotImp: return "NOTIMP (the server does not support this)";
    case dns::kRcodeRefused: return "REFUSED (the server's policy does not allow it)";
    case dns::kRcodeYxDomain: return "YXDOMAIN (a name that should not exist does)";
    case dns::kRcodeYxRrset: return "YXRRSET (a record that should not exist does)";
    case dns::kRcodeNxRrset: return "NXRRSET (a record that should exist does not)";
    case dns::kRcodeNotAuth: return "NOTAUTH (the server is not authoritative, or the key was not accepted)";
    case dns::kRcodeNotZone: return "NOTZONE (a name is outside the zone)";
    case dns::kRcodeBadSig: return "BADSIG (the signature was not accepted)";
    case dns::kRcodeBadKey: return "BADKEY (the server does not know the key)";
    case dns::kRcodeBadTime: return "BADTIME (the clocks differ too much)";
    // Codes not listed keep their number, so 11 gives "response code 11". The codes 16 to 18 above
    // do not fit the header's four-bit field; they come from a TSIG record's error field.
    default: return "response code " + std::to_string(rcode);
  }
}

}  // namespace quorvel::unicast
