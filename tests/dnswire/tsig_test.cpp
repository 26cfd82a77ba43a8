// Signing DNS updates: SHA-256 and HMAC-SHA256 against their published
// vectors, the key file of the usual DNS tools, and TSIG records against
// values computed independently (Python's hmac module).
#include "dnswire/tsig.h"

#include <gtest/gtest.h>

#include <string>

#include "dnswire/hmac_sha256.h"
#include "dnswire/tsig_key.h"

namespace quorvel {
namespace {

// Compares hashes, MACs, parsed keys and signed messages with fixed expected values, written as
// lower-case hex so that a mismatch can be read. The key text in kKeyFile is parsed once to check
// the parser and again through TestKey to supply the signing and checking tests. The MAC that the
// signing test expects is also the request MAC that the response test passes to CheckTsig, so the
// two constants must change together.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Reads two digits per byte. An odd last digit is dropped, so "123" gives the single byte 0x12.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string Sha(std::string_view text) {
  Sha256 h;
  h.Update(Bytes(text));
  return Hex(h.Final());
}

TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding falls into a block of its own.
  EXPECT_EQ(Sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 1000 is not a multiple of SHA-256's 64-byte block: the first chunk fills 15 blocks and leaves
  // 40 bytes over. This checks that Update carries a partial block into the next call.
  Sha256 million;
  const std::vector<std::uint8_t> chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) million.Update(chunk);
  EXPECT_EQ(Hex(million.Final()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

struct HmacCase {
  const char* what;
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> data;
  const char* mac;
};

class HmacVectors : public testing::TestWithParam<HmacCase> {};

TEST_P(HmacVectors, MatchRfc4231) {
  HmacSha256 h(GetParam().key);
  h.Update(GetParam().data);
  EXPECT_EQ(Hex(h.Final()), GetParam().mac) << GetParam().what;
}

// The first two keys, 20 and 4 bytes, are shorter than the 64-byte block and so are padded with
// zeros; the 131-byte key takes the other path.
INSTANTIATE_TEST_SUITE_P(Rfc4231, HmacVectors,
                         testing::Values(HmacCase{"case 1", std::vector<std::uint8_t>(20, 0x0b), Bytes("Hi There"),
                                                  "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
                                         HmacCase{"case 2", Bytes("Jefe"), Bytes("what do ya want for nothing?"),
                                                  "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
                                         // A key longer than a block is hashed first.
                                         HmacCase{"case 6", std::vector<std::uint8_t>(131, 0xaa),
                                                  Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
                                                  "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"}));

constexpr const char* kKeyFile =
    "# made by the key tool\n"
    "key \"Test-Key\" {\n"
    "\talgorithm hmac-sha256;\n"
    "\tsecret \"MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=\";\n"
    "};\n";

TEST(TsigKeyFile, ReadsTheKeyToolsFormat) {
  std::string error;
  const auto key = ParseTsigKeyText(kKeyFile, error);
  ASSERT_TRUE(key) << error;
  // The file says "Test-Key"; the parser lowers the case and adds the final dot. The signing test
  // relies on this form when it looks for the key's name in the record.
  EXPECT_EQ(key->name, "test-key.");
  EXPECT_EQ(key->algorithm, "hmac-sha256.");
  EXPECT_EQ(key->secret, Bytes("0123456789abcdef0123456789abcdef"));
}

// error_part is only a piece of the expected message, so the wording around it may change freely.
struct BadKeyCase {
  const char* text;
  const char* error_part;
};

class TsigKeyFileRefuses : public testing::TestWithParam<BadKeyCase> {};

TEST_P(TsigKeyFileRefuses, SayingWhyWithoutTheSecret) {
  std::string error;
  EXPECT_FALSE(ParseTsigKeyText(GetParam().text, error));
  EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
  // These are the two secret texts used in the table; a row with a different secret needs its own
  // check here. The exclamation mark matters, because the expected message "no secret" contains
  // the plain word.
  EXPECT_EQ(error.find("c2VjcmV0"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret!"), std::string::npos) << error;
}

// Each row breaks one thing. In the row with line breaks, the bad secret stands on the third line,
// which fixes line counting as starting from 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TsigKeyFileRefuses,
    testing::Values(BadKeyCase{"", "no key statement"},
                    BadKeyCase{"key \"k\" { algorithm hmac-md5; secret \"c2VjcmV0\"; };", "hmac-md5 is not supported"},
                    BadKeyCase{"key \"k\" { secret \"c2VjcmV0\"; };", "no algorithm"},
                    BadKeyCase{"key \"k\" { algorithm hmac-sha256; };", "no secret"},
                    BadKeyCase{"key \"k\" {\n algorithm hmac-sha256;\n secret \"secret!\"; };", "line 3 is not base64"},
                    BadKeyCase{"key \"a..b\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };",
                               "cannot be a DNS name"}));

TEST(Base64, DecodesAndRefusesJunk) {
  EXPECT_EQ(DecodeBase64("TWFu"), Bytes("Man"));
  EXPECT_EQ(DecodeBase64("TWE="), Bytes("Ma"));
  // The space after the padding is ignored, whereas a character that follows a padding sign, as in
  // the next check, refuses the text.
  EXPECT_EQ(DecodeBase64("TQ== "), Bytes("M"));
  EXPECT_FALSE(DecodeBase64("TQ=x"));
  EXPECT_FALSE(DecodeBase64("T"));
  // R stands for 17, binary 010001, so after the eight bits of "M" the four left over are 0001. Q
  // is 16 and leaves 0000, which is why "TQ==" decodes.
  EXPECT_FALSE(DecodeBase64("TR=="));  // leftover bits not zero
}

// Dereferences the result at once, so kKeyFile has to parse; ReadsTheKeyToolsFormat asserts that
// it does.
TsigKey TestKey() {
  std::string error;
  return *ParseTsigKeyText(kKeyFile, error);
}

// An update of zone example.test., id 0x1234, nothing else.
const char* kUpdateHex = "123428000001000000000000076578616d706c6504746573740000060001";

TEST(Tsig, SignsAsAnIndependentHmacDoes) {
  // The signing time is an argument and is covered by the MAC, so a fixed value keeps the expected
  // MAC the same on each run.
  const SignedMessage s = SignWithTsig(FromHex(kUpdateHex), TestKey(), 1700000000);
  EXPECT_EQ(Hex(s.mac), "d4a635a9cdfd8a5ac6d09f999c7676fde601fdf3ba46e1686e546494bcc24295");
  // One more additional record: the TSIG record, named by the key.
  EXPECT_EQ(s.bytes[11], 1);
  // The record is appended after the update, so cutting off as many hex digits as the update had
  // leaves the TSIG record alone.
  const std::string tail = Hex(s.bytes).substr(Hex(FromHex(kUpdateHex)).size());
  // Twenty digits are ten bytes: a length byte of 8, the eight letters and the zero byte of the
  // root.
  EXPECT_EQ(tail.substr(0, 20), "08746573742d6b657900");  // test-key.
  EXPECT_EQ(tail.substr(20, 8), "00fa00ff");              // TSIG, ANY
}

// The server's signed answer to that update, made with Python's hmac module.
const char* kSignedResponseHex =
    "1234a8000001000000000001076578616d706c650474657374000006000108746573742d6b65790000fa00ff00000000003d0b686d6163"
    "2d7368613235360000006553f101012c002068a5cdafb5f95930c3d54677d5e06c0a6628c9575f11e08bc7f937477c3330b7123400000000";

TEST(Tsig, ChecksTheServersSignature) {
  // The MAC expected from SignsAsAnIndependentHmacDoes. A response's signature also covers the
  // request's MAC, which ties the answer to this one request.
  const std::vector<std::uint8_t> request_mac =
      FromHex("d4a635a9cdfd8a5ac6d09f999c7676fde601fdf3ba46e1686e546494bcc24295");
  std::vector<std::uint8_t> response = FromHex(kSignedResponseHex);
  TsigVerdict v = CheckTsig(response, TestKey(), request_mac);
  EXPECT_TRUE(v.present);
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.error, 0);
  // Another request's MAC, or a changed byte, and it no longer holds.
  std::vector<std::uint8_t> other_mac = request_mac;
  other_mac[0] ^= 1;
  EXPECT_FALSE(CheckTsig(response, TestKey(), other_mac).valid);
  // The response is altered last, since the checks above need it whole. The low four bits of byte
  // 3 hold the response code.
  response[3] = 5;  // REFUSED, forged
  EXPECT_FALSE(CheckTsig(response, TestKey(), request_mac).valid);
}

TEST(Tsig, UnsignedResponseIsNotValid) {
  // kUpdateHex counts no additional records, so there is no TSIG record to find. valid must be
  // false as well, for a caller that looks at it alone.
  const TsigVerdict v = CheckTsig(FromHex(kUpdateHex), TestKey(), {});
  EXPECT_FALSE(v.present);
  EXPECT_FALSE(v.valid);
}

}  // namespace
}  // namespace quorvel
