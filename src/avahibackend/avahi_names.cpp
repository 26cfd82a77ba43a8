#include "avahibackend/avahi_names.h"

namespace quorvel::avahi {

namespace {
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 255;
constexpr unsigned char kDelete = 0x7F;
}  // namespace

bool EndsWithDot(std::string_view text) {
  if (text.empty() || text.back() != '.') return false;
  std::size_t backslashes = 0;
  for (std::size_t i = text.size() - 1; i > 0 && text[i - 1] == '\\'; --i) ++backslashes;
  return backslashes % 2 == 0;
}

std::string WithDot(std::string_view text) {
  std::string out(text);
  if (!EndsWithDot(out)) out += '.';
  return out;
}

std::string WithoutDot(std::string_view text) {
  if (EndsWithDot(text) && text.size() > 1) text.remove_suffix(1);
  return std::string(text);
}

std::string EscapeLabel(std::string_view label) {
  std::string out;
  for (const char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '.' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte <= ' ' || byte == kDelete) {
      out += '\\';
      out += static_cast<char>('0' + byte / 100);
      out += static_cast<char>('0' + byte / 10 % 10);
      out += static_cast<char>('0' + byte % 10);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> WireNameToText(const std::uint8_t* data, std::size_t size, std::size_t& used) {
  std::string text;
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t length = data[pos];
    if (length == 0) {
      used = pos + 1;
      return text.empty() ? std::string(".") : text;
    }
    // A compression pointer (top bits set) reads as a label longer than 63.
    if (length > kMaxLabel || pos + 1 + length >= kMaxName || pos + 1 + length > size) return std::nullopt;
    text += EscapeLabel(std::string_view(reinterpret_cast<const char*>(data + pos + 1), length));
    text += '.';
    pos += 1 + length;
  }
  return std::nullopt;  // no terminating zero inside the data
}

std::string ServiceInstanceName(std::string_view name, std::string_view type, std::string_view domain) {
  return EscapeLabel(name) + "." + WithDot(type) + WithDot(domain);
}

}  // namespace quorvel::avahi
