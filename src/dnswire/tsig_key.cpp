/*
 * Turns the text of a key file into a TsigKey, or into a reason why it cannot be used. Tokens cuts
 * the whole text into words with their line numbers, and ParseTsigKeyText then steps through them
 * by index: the key word, the name, the brace, the statements. The secret passes through
 * DecodeBase64, which can also be called by itself. The algorithm and the presence of a secret are
 * checked after the statements have been read, so these may come in either order. The error text
 * is written only when parsing fails.
 */
#include "dnswire/tsig_key.h"

#include <algorithm>
#include <cctype>

#include "dnswire/dns_name.h"
#include "dnswire/unicast_message.h"

namespace quorvel {

namespace {

// How long a key file may be before it is taken for something else.
constexpr std::size_t kMaxKeyText = 64 * 1024;

// The quoted flag keeps a string that reads "key" from being taken for the word that opens a key
// statement.
struct Token {
  std::string text;
  bool quoted = false;
  int line = 1;
};

// Words, quoted strings and the punctuation { } ; with comments (#, //,
// /* */) left out.
std::vector<Token> Tokens(std::string_view text) {
  std::vector<Token> out;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A comment that runs to the end of its line stops in front of the newline, so that newline is
    // counted here as well.
    if (c == '\n') ++line;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' || text.substr(i, 2) == "//") {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.substr(i, 2) == "/*") {
      // The search starts behind the opening pair, so its star cannot also close the comment. A
      // comment that is never closed takes the rest of the text.
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
      line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                          text.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
      i = stop;
    } else if (c == '{' || c == '}' || c == ';') {
      out.push_back({std::string(1, c), false, line});
      ++i;
    } else if (c == '"') {
      const std::size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) {
        // A string without its closing quote takes the rest of the text as one token and ends the
        // scan.
        out.push_back({std::string(text.substr(i + 1)), true, line});
        return out;
      }
      out.push_back({std::string(text.substr(i + 1, end - i - 1)), true, line});
      i = end + 1;
    } else {
      // Comment signs are looked for only where a token starts, so an unquoted secret with "//" in
      // its middle stays whole.
      std::size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '{' &&
             text[end] != '}' && text[end] != ';' && text[end] != '"')
        ++end;
      out.push_back({std::string(text.substr(i, end - i)), false, line});
      i = end;
    }
  }
  return out;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Where(const Token& t) { return "line " + std::to_string(t.line); }

}  // namespace

TsigKey::~TsigKey() { std::fill(secret.begin(), secret.end(), std::uint8_t{0}); }

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int have = 0;
  int padding = 0;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = Base64Value(c);
    // Padding may only be followed by more padding or blanks: a digit after "=" refuses the text.
    if (v < 0 || padding != 0) return std::nullopt;
    // For "TW" the values 19 and 22 give 19 * 64 + 22 = 1238 in 12 bits. Shifted right by 4 that
    // is 77, the letter M, and 4 bits wait for the next character. Older bits stay above and are
    // cut off by the cast to one byte.
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> have));
    }
  }
  // Leftover bits must be the zero fill of the last group (RFC 4648 section 3.5).
  if (padding > 2 || have >= 6 || (bits & ((1u << have) - 1)) != 0) return std::nullopt;
  // A last group of four, three or two characters leaves 0, 2 or 4 bits over; a lone character
  // leaves 6 and was refused above. Empty text gives an empty result, which ParseTsigKeyText
  // refuses for itself.
  return out;
}

std::optional<TsigKey> ParseTsigKeyText(std::string_view text, std::string& error) {
  if (text.size() > kMaxKeyText) {
    error = "the key file is too long to be a key file";
    return std::nullopt;
  }
  const std::vector<Token> tokens = Tokens(text);
  std::size_t i = 0;
  while (i < tokens.size() && !(tokens[i].text == "key" && !tokens[i].quoted)) ++i;
  // Two more tokens have to exist, as the name and the brace are read by index below.
  if (i + 2 >= tokens.size()) {
    error = "no key statement (key \"name\" { algorithm hmac-sha256; secret \"...\"; };)";
    return std::nullopt;
  }
  TsigKey key;
  const Token& name = tokens[i + 1];
  key.name = unicast::FoldCase(dns_name::WithDot(name.text));
  // Only a trial: the wire form is thrown away, and what counts is whether the name can be
  // encoded.
  std::vector<std::uint8_t> wire;
  if (name.text.empty() || !unicast::AppendName(wire, key.name)) {
    error = "the key's name on " + Where(name) + " cannot be a DNS name";
    return std::nullopt;
  }
  if (tokens[i + 2].text != "{") {
    error = "\"{\" expected after the key's name on " + Where(name);
    return std::nullopt;
  }
  bool have_secret = false;
  // Statements up to the closing brace: "algorithm X;" and "secret "...";".
  for (i += 3; i < tokens.size() && tokens[i].text != "}"; ++i) {
    // In "algorithm hmac-sha256; secret ..." the step at the end passes the value, the loop's own
    // step reaches the ";", and the next pass meets "secret". A word that is neither of the two is
    // passed over together with its value.
    const Token& word = tokens[i];
    if (word.text == ";") continue;
    if (i + 1 >= tokens.size()) break;
    const Token& value = tokens[i + 1];
    if (word.text == "algorithm") {
      // Lower case and a final dot, so that "HMAC-SHA256" equals kTsigHmacSha256. A second
      // algorithm statement replaces the first, as a second secret does.
      key.algorithm = unicast::FoldCase(dns_name::WithDot(value.text));
    } else if (word.text == "secret") {
      auto secret = DecodeBase64(value.text);
      if (!secret || secret->empty()) {
        // The secret itself is never repeated.
        error = "the secret on " + Where(value) + " is not base64";
        return std::nullopt;
      }
      key.secret = std::move(*secret);
      have_secret = true;
    }
    ++i;  // the value; the ";" after it is passed over above
  }
  if (key.algorithm != kTsigHmacSha256) {
    error = key.algorithm.empty()
                ? std::string("the key names no algorithm (hmac-sha256 is taken)")
                : "the key's algorithm " + dns_name::WithoutDot(key.algorithm) + " is not supported (hmac-sha256 is)";
    return std::nullopt;
  }
  if (!have_secret) {
    error = "the key has no secret";
    return std::nullopt;
  }
  return key;
}

}  // namespace quorvel
