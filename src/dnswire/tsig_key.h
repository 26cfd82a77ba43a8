// A TSIG key (RFC 2845) as the user hands it in: the key file format of the
// usual DNS tools,
//
//     key "name" { algorithm hmac-sha256; secret "base64"; };
//
// Only HMAC-SHA256 is taken (RFC 4635). The secret is wiped when the key goes
// and never appears in a message: errors name the key and the line only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct TsigKey {
  TsigKey() = default;
  TsigKey(const TsigKey&) = default;
  TsigKey& operator=(const TsigKey&) = default;
  ~TsigKey();

  std::string name;       // text form with the final dot, lower case
  std::string algorithm;  // "hmac-sha256."
  std::vector<std::uint8_t> secret;
};

inline constexpr const char* kTsigHmacSha256 = "hmac-sha256.";

// The first key of the text; nothing, with the reason in error, when there is
// none or it is not usable.
std::optional<TsigKey> ParseTsigKeyText(std::string_view text, std::string& error);

// Standard base64 (RFC 4648 section 4), blanks between groups allowed;
// nothing when the text is not base64.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

}  // namespace quorvel
