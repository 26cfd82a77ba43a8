// The DNS message (RFC 1035 section 4.1) as the codec of the built-in mDNS
// stack holds it: dns_message_parser.h reads a datagram into one,
// dns_message_builder.h writes one with name compression. A tmessage is one
// fixed-size record that owns all of its storage: a parse places every
// decoded name, entry array and rdata copy inside it, and a build writes the
// datagram straight into it, so neither allocates. A record serves one parse
// or one build and starts all-zero.
//
// Name text form: every label followed by a dot, the last one included; the
// root is the empty text. A dot or backslash inside a label is written "\."
// and "\\" (DNS presentation form) so that a label holding a dot, such as an
// instance name "Mr. Smith's Printer", survives the text form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dnswire/dns_types.h"

namespace quorvel {

using dns::kPacketSize;  // receive size and largest datagram built
// Storage of a parse. An entry takes 56 bytes against 11 or more on the wire
// and names expand, so a parse needs four to six times the datagram's size
// (a 1,450-byte response of 40 SRV and TXT answers needs about 4,000): this
// holds ordinary responses up to the receive size.
constexpr int kParseStorage = 6 * kPacketSize;
constexpr int kNameCacheSlots = 20;  // decoded names shared while parsing
constexpr int kLabelSlots = 18;      // label positions recorded while building
constexpr int kLabelArraySize = 21;
using dns::kMaxNameText;

struct theader {
  std::uint16_t qr, opcode, aa, tc, rd, ra, z, rcode;
};

struct tquestion {
  const char* name;
  std::uint16_t _type;
  std::uint16_t _class;  // top bit: unicast-response
};

struct ta {
  std::uint32_t ip;  // first octet in the most significant byte
  const char* name;  // dotted decimal
};
struct tns {
  const char* name;
};
using tcname = tns;
using tptr = tns;
struct tsrv {
  std::uint16_t priority, weight, port;  // host order
  const char* name;
};
struct taaaa {
  std::uint8_t ipv6[16];  // wire order
  const char* name;       // never filled
};

// Decoded record data; only the member for the record's type is filled.
union tknown {
  ta a;
  tns ns;
  tcname cname;
  tptr ptr;
  tsrv srv;
  taaaa aaaa;
};

struct tresource {
  const char* name;
  std::uint16_t _type;
  std::uint16_t _class;  // top bit: cache-flush
  std::uint32_t ttl;
  std::uint16_t rdlength;
  const std::uint8_t* rdata;  // for PTR the expanded (pointer-free) wire form
  tknown known;
};

using pquestion = tquestion*;
using presource = tresource*;

struct tmessage {
  std::uint16_t id;
  theader header;
  std::uint16_t qdcount, ancount, nscount, arcount;
  pquestion qd;
  presource an, ns, ar;
  // Parsing: the first byte of the datagram (base of compression offsets).
  // Building: the write cursor inside _packet, null until the first append.
  std::uint8_t* _buf;
  // Parsing: cached decoded names (slots 0..19). Building: label positions (0..17).
  std::uint8_t* _labels[kLabelArraySize];
  std::int32_t _len;    // parsing: storage bytes used in _packet
  std::int32_t _label;  // building: _labels slots in use
  // Building: 1 after a record head was appended, until its rdata is written.
  // A head that was not appended leaves it 0, so its rdata is dropped too.
  std::int32_t _rdata_due;
  // Parsing: storage for entry arrays, names and rdata copies (kParseStorage).
  // Building: the datagram (at most kPacketSize bytes).
  alignas(8) std::uint8_t _packet[kParseStorage];
};

}  // namespace quorvel
