#include "avahibackend/avahi_names.h"

namespace quorvel::avahi {

namespace {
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

std::string ServiceInstanceName(std::string_view name, std::string_view type, std::string_view domain) {
  return EscapeLabel(name) + "." + WithDot(type) + WithDot(domain);
}

}  // namespace quorvel::avahi
