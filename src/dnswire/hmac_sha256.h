// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), for signing DNS updates
// with TSIG (RFC 2845, RFC 4635). Small and dependency-free, so that every
// build of the program, the Windows one too, signs the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> data);
  Sha256Digest Final();

  static constexpr std::size_t kBlockSize = 64;

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, kBlockSize> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// HMAC-SHA256 over several pieces, fed one after another.
class HmacSha256 {
 public:
  explicit HmacSha256(std::span<const std::uint8_t> key);
  void Update(std::span<const std::uint8_t> data) { inner_.Update(data); }
  Sha256Digest Final();

 private:
  Sha256 inner_;
  std::array<std::uint8_t, Sha256::kBlockSize> outer_key_{};
};

}  // namespace quorvel
