// Transaction signatures (RFC 2845, with HMAC-SHA256 of RFC 4635): a message
// signed by appending a TSIG record, and the TSIG record of a response
// checked against the request's MAC. Bytes in, values out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dnswire/tsig_key.h"

namespace quorvel {

// RFC 2845 section 6.4: the usual allowed clock difference.
inline constexpr std::uint16_t kTsigFudgeSeconds = 300;

struct SignedMessage {
  std::vector<std::uint8_t> bytes;  // the message with its TSIG record
  std::vector<std::uint8_t> mac;    // for checking the response
};

// Signs a whole message (its additional count one short of the TSIG record
// added here) at time_signed, seconds since 1970.
SignedMessage SignWithTsig(const std::vector<std::uint8_t>& message, const TsigKey& key, std::uint64_t time_signed);

struct TsigVerdict {
  bool present = false;     // the response carries a TSIG record
  bool valid = false;       // its MAC is the key's over this response
  std::uint16_t error = 0;  // the record's error field (BADSIG, BADKEY, BADTIME)
};

// Looks at the TSIG record that ends a response to a request signed with
// request_mac.
TsigVerdict CheckTsig(const std::vector<std::uint8_t>& response, const TsigKey& key,
                      const std::vector<std::uint8_t>& request_mac);

}  // namespace quorvel
