// Reading a received datagram into a tmessage (RFC 1035 section 4.1, names
// with compression pointers): the decoded names, entry arrays and rdata copies
// all land in the message's own storage, so a parse never allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dnswire/dns_message.h"

namespace quorvel {

// What a parse made of a datagram.
enum class ParseResult {
  kWhole,     // every entry the header claims was read
  kCutShort,  // malformed or too big: the entries before the fault were kept
  kNoHeader,  // not even a header (or no message or buffer): nothing was read
};

// Parses the datagram buf[0..length) into an all-zero message. Reads never go
// past length (nor past kPacketSize). A malformed datagram yields the entries
// read completely before the fault, with the counts cut to match.
ParseResult dns_message_parse(tmessage* m, const std::uint8_t* buf, std::size_t length);

}  // namespace quorvel
