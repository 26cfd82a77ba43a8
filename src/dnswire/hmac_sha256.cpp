/*
 * Computes SHA-256 over bytes that arrive in pieces, and HMAC-SHA256 on top of it. Update gathers
 * bytes into a 64-byte buffer and Block mixes each full buffer into the eight-word state; Final
 * sends the padding down the same path and then reads the state out. The HMAC starts its inner
 * hash with the padded key and holds the outer key block back until the inner digest is ready.
 * Final uses up the object in both classes, so each message needs a new one.
 */
#include "dnswire/hmac_sha256.h"

#include <bit>

namespace quorvel {

namespace {

// FIPS 180-4 section 4.2.2: the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Section 5.3.3: the initial hash value.
constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint8_t kInnerPad = 0x36;  // RFC 2104 section 2
constexpr std::uint8_t kOuterPad = 0x5c;
// A single one bit and seven zero bits, marking where the message ends.
constexpr std::uint8_t kFirstPadByte = 0x80;
constexpr std::size_t kLengthBytes = 8;

std::uint32_t Big32(const std::uint8_t* p) {
  // Built by shifts, so the result does not depend on the host's byte order. The bytes are widened
  // first because a shift by 24 could otherwise reach the sign bit of an int.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

Sha256::Sha256() : state_(kInitial) {}

void Sha256::Block(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (std::size_t t = 0; t < 16; ++t) w[t] = Big32(block + 4 * t);
  // Each further word depends on words up to 16 places back, so the block's own 16 must be loaded
  // first. Sums wrap modulo 2^32, as the algorithm requires.
  for (std::size_t t = 16; t < 64; ++t) {
    const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  // These are copies: state_ must keep its old value through the rounds, because the result is
  // added to it at the end.
  auto [a, b, c, d, e, f, g, h] = state_;
  for (std::size_t t = 0; t < 64; ++t) {
    const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t ch = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + ch + kRound[t] + w[t];
    const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + maj;
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, h};
  for (std::size_t i = 0; i < state_.size(); ++i) state_[i] += add[i];
}

void Sha256::Update(std::span<const std::uint8_t> data) {
  total_bytes_ += data.size();
  for (const std::uint8_t byte : data) {
    buffer_[buffered_++] = byte;
    if (buffered_ == kBlockSize) {
      Block(buffer_.data());
      buffered_ = 0;
    }
  }
}

Sha256Digest Sha256::Final() {
  // Taken before any padding, since Update counts the padding bytes in total_bytes_ as well.
  const std::uint64_t bits = total_bytes_ * 8;
  const std::uint8_t first = kFirstPadByte;
  Update({&first, 1});
  // Zeros run until 56 bytes are buffered, leaving 8 for the length. A 3-byte message needs 52 of
  // them; a 60-byte one fills its block with 3 and takes 56 more in the next.
  const std::uint8_t zero = 0;
  while (buffered_ != kBlockSize - kLengthBytes) Update({&zero, 1});
  std::array<std::uint8_t, kLengthBytes> length{};
  for (std::size_t i = 0; i < kLengthBytes; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // These 8 bytes fill the buffer exactly, which makes Update run the last Block before the state
  // is read.
  Update(length);
  Sha256Digest out{};
  for (std::size_t i = 0; i < state_.size(); ++i) {
    for (std::size_t j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return out;
}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) {
  // RFC 2104 section 2: a key longer than a block is hashed first.
  std::array<std::uint8_t, Sha256::kBlockSize> block{};
  // A key of exactly 64 bytes is used as it is. A shorter key or a 32-byte digest leaves the rest
  // of the block at zero, which is the padding the standard asks for.
  if (key.size() > block.size()) {
    Sha256 hashed;
    hashed.Update(key);
    const Sha256Digest digest = hashed.Final();
    std::copy(digest.begin(), digest.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<std::uint8_t, Sha256::kBlockSize> inner_key{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    inner_key[i] = block[i] ^ kInnerPad;
    outer_key_[i] = block[i] ^ kOuterPad;
  }
  inner_.Update(inner_key);
  block.fill(0);  // no copy of the secret stays behind
  inner_key.fill(0);
}

Sha256Digest HmacSha256::Final() {
  const Sha256Digest inner = inner_.Final();
  Sha256 outer;
  // The outer key must be hashed before it is cleared below. The inner digest follows it, giving
  // the hash of outer key and inner digest.
  outer.Update(outer_key_);
  outer.Update(inner);
  outer_key_.fill(0);
  return outer.Final();
}

}  // namespace quorvel
