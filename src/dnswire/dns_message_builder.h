// Writing a datagram into a tmessage, entry by entry, each name compressed
// against the names already written (RFC 1035 section 4.1.4). Nothing
// allocates, and the datagram stays well formed: a question or record head
// that does not fit in kPacketSize bytes, or whose name cannot be one, is
// left out with its rdata; an rdata that does not fit is written empty.
#pragma once

#include <cstdint>

#include "dnswire/dns_message.h"

namespace quorvel {

void dns_message_add_question(tmessage* m, const char* name, std::uint16_t type, std::uint16_t cls);
// A record's head; one put call below writes its rdata. With dontkill set a
// record of TTL 0 (a goodbye) is left out, and so is its rdata.
void dns_message_add_answer(tmessage* m, const char* name, std::uint16_t type, std::uint16_t cls, std::uint32_t ttl,
                            std::uint16_t dontkill);
void dns_message_add_authority(tmessage* m, const char* name, std::uint16_t type, std::uint16_t cls, std::uint32_t ttl);
// The rdata of the head just added.
void dns_message_put_ipv4(tmessage* m, std::uint32_t ip);
void dns_message_put_name(tmessage* m, const char* name);
void dns_message_put_srv(tmessage* m, std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                         const char* name);
void dns_message_put_raw(tmessage* m, const std::uint8_t* data, std::uint16_t length);
// Writes the header (id, flags and counts) in front and returns the datagram.
std::uint8_t* dns_message_packet(tmessage* m);
// The datagram's length so far: the header's alone before the first entry.
int dns_message_length(const tmessage* m);

}  // namespace quorvel
