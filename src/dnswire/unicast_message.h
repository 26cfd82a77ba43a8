// DNS messages as unicast DNS carries them (RFC 1035 section 4.1): a query
// built with an EDNS0 OPT record (RFC 6891), and a response read into values,
// whatever its size (TCP brings up to 65,535 bytes). Unlike the multicast
// codec (dns_message.h) nothing is bounded by a datagram buffer. Bytes in,
// values out; no sockets.
//
// Names are in the codec's text form (every label followed by a dot, "\." and
// "\\" inside a label). Record data that holds names (PTR, CNAME, NS, SRV,
// SOA) is kept with those names uncompressed, so that it stands on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::unicast {

struct Question {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t cls = 0;
};

struct Record {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t cls = 0;
  std::uint32_t ttl = 0;
  std::vector<std::uint8_t> rdata;
  bool operator==(const Record&) const = default;
};

struct Header {
  std::uint16_t id = 0;
  bool response = false;
  std::uint8_t opcode = 0;
  bool authoritative = false;
  bool truncated = false;
  bool recursion_desired = false;
  // With an OPT record the extended code (RFC 6891 section 6.1.3).
  std::uint16_t rcode = 0;
};

struct Message {
  Header header;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authority;
  std::vector<Record> additional;              // the OPT record is taken out
  std::optional<std::uint16_t> edns_udp_size;  // the OPT record's, when there was one
  // False when the message ended in a fault: what came before it is kept
  // (a record whose own data is malformed is skipped alone).
  bool complete = true;
};

// Reads a message; nothing when it has no whole header.
std::optional<Message> ParseMessage(const std::uint8_t* data, std::size_t length);

// A standard query of one question. With edns_udp_size an OPT record offers
// that buffer size (DNSSEC not asked).
struct QueryOptions {
  bool recursion_desired = true;
  std::uint16_t edns_udp_size = 0;  // 0: no OPT record
};
// Nothing when the name cannot be a name.
std::optional<std::vector<std::uint8_t>> BuildQuery(std::uint16_t id, std::string_view name, std::uint16_t type,
                                                    std::uint16_t cls, const QueryOptions& options);

// ---- record data ----

// The name a PTR, CNAME or NS record holds.
std::optional<std::string> NameData(const Record& record);

struct SrvData {
  std::uint16_t priority = 0, weight = 0, port = 0;
  std::string target;
};
std::optional<SrvData> ParseSrv(const Record& record);

struct SoaData {
  std::string primary;  // MNAME
  std::string mailbox;  // RNAME
  std::uint32_t serial = 0, refresh = 0, retry = 0, expire = 0, minimum = 0;
};
std::optional<SoaData> ParseSoa(const Record& record);

// ---- writing ----

// Appends the uncompressed wire form of a text-form name; false when the
// text cannot be a name (nothing is appended then).
bool AppendName(std::vector<std::uint8_t>& out, std::string_view name);
void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value);
// A whole record: name, type, class, TTL, data length and data.
bool AppendRecord(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type, std::uint16_t cls,
                  std::uint32_t ttl, const std::vector<std::uint8_t>& rdata);
// A header's 12 bytes.
void AppendHeader(std::vector<std::uint8_t>& out, const Header& header, std::uint16_t qdcount, std::uint16_t ancount,
                  std::uint16_t nscount, std::uint16_t arcount);

// Lower-case ASCII, for comparing names without regard to case (RFC 1035
// section 2.3.3).
std::string FoldCase(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

}  // namespace quorvel::unicast
