// An instance as its resolver sees it: what to resolve, and where what the
// resolve hears goes. The instance enumerator's instances are such; the
// resolver knows nothing else of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

enum bjAddressType : std::uint8_t { bjIPV4 = 0, bjIPV6 = 1, bjIPBoth = 2 };

class ResolvedInstance {
 public:
  ResolvedInstance(std::string name, std::string service, std::string domain, std::uint32_t iface,
                   bjAddressType addr_type)
      : fName(std::move(name)),
        fService(std::move(service)),
        fDomain(std::move(domain)),
        fInterface(iface),
        fAddressType(addr_type) {}
  virtual ~ResolvedInstance() = default;
  ResolvedInstance(const ResolvedInstance&) = delete;
  ResolvedInstance& operator=(const ResolvedInstance&) = delete;

  // On the loop thread. The instance was resolved (or its SRV or TXT record
  // changed) into this host, port and TXT record, or lost its SRV record
  // (host empty).
  virtual void Resolved(const std::string& host, std::uint16_t port, const std::string& text) = 0;
  // An address text that appeared or went away, and the interface it was
  // heard on.
  virtual void AddAddress(const std::string& addr, bool is_v6, std::uint32_t iface) = 0;
  virtual void RemoveAddress(const std::string& addr, std::uint32_t iface) = 0;

  const std::string fName;
  const std::string fService;
  const std::string fDomain;
  const std::uint32_t fInterface;
  const bjAddressType fAddressType;
};

}  // namespace quorvel
