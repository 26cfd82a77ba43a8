// DNS UPDATE messages (RFC 2136): a zone, prerequisites that an RRset does
// not exist, records to add and single records to delete; the record data
// that a DNS-SD registration publishes; and the words for a server's
// response code. Bytes in, values out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::unicast {

struct UpdateRecord {
  std::string name;
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;
  std::vector<std::uint8_t> rdata;
  bool operator==(const UpdateRecord&) const = default;
};

struct UpdateRequest {
  std::string zone;
  // RFC 2136 section 2.4.3: "RRset does not exist" for each name and type.
  std::vector<std::pair<std::string, std::uint16_t>> absent;
  std::vector<UpdateRecord> add;     // section 2.5.1
  std::vector<UpdateRecord> remove;  // section 2.5.4: these records alone
};

// Nothing when a name cannot be a name or the message would pass 65,535 bytes.
std::optional<std::vector<std::uint8_t>> BuildUpdate(std::uint16_t id, const UpdateRequest& request);

// Record data: a name (PTR), an SRV record's, TXT data as given.
std::optional<std::vector<std::uint8_t>> NameRdata(const std::string& name);
std::optional<std::vector<std::uint8_t>> SrvRdata(std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                                                  const std::string& target);

// "REFUSED (the server's policy forbids it)" and the like; the number for
// codes without a name.
std::string ResponseCodeText(std::uint16_t rcode);

}  // namespace quorvel::unicast
