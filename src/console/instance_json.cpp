/*
 * Builds the JSON by appending to one string, with each separator written before every element but
 * the first. Text passes two stages in a fixed order: EscapeForTerminal turns control and
 * malformed bytes into \xNN, then JsonString doubles that backslash, so a parser gives back the
 * visible \xNN and not the raw byte.
 */
#include "console/instance_json.h"

#include "console/peer_text.h"
#include "mdnsbackend/asked_hosts.h"
#include "platform/ip_address_text.h"
#include "platform/net_interfaces.h"

namespace quorvel {

std::string InterfaceText(std::uint32_t index) {
  if (index == 0) return {};
  // Asked before InterfaceName, because an index that AskedHost knows stands for a host and not
  // for an interface.
  if (const auto host = AskedHost(index)) return "via " + platform::IpAddressText(*host);
  const std::string name = platform::InterfaceName(index);
  return name.empty() ? std::to_string(index) : name;
}

std::string InstanceJson(const std::string& name, const InstanceEntry& instance) {
  std::string json = "{\"name\":" + JsonString(EscapeForTerminal(name)) +
                     ",\"host\":" + JsonString(EscapeForTerminal(instance.host)) +
                     ",\"port\":" + std::to_string(instance.port) + ",\"addresses\":[";
  for (std::size_t i = 0; i < instance.addresses.size(); ++i) {
    if (i != 0) json += ',';
    const HostAddress& a = instance.addresses[i];
    json += "{\"address\":" + JsonString(EscapeForTerminal(a.text)) +
            ",\"interface\":" + JsonString(EscapeForTerminal(InterfaceText(a.interface_index))) + ",\"interfaces\":[";
    const std::vector<std::uint32_t> heard_on = HeardOn(a);
    for (std::size_t k = 0; k < heard_on.size(); ++k) {
      json += (k != 0 ? "," : "") + JsonString(EscapeForTerminal(InterfaceText(heard_on[k])));
    }
    json += "]}";
  }
  json += "],\"txt\":[";
  const auto strings = TxtStrings(instance.text);
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i != 0) json += ',';
    // A string that is not UTF-8 keeps its bytes readable: a lone 0xE9 becomes \xE9 and is written
    // as \\xE9.
    json += JsonString(EscapeForTerminal(strings[i]));
  }
  return json + "]}";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test below
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char kDigits[] = "0123456789abcdef";
      out += "\\u00";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace quorvel
