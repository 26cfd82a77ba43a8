// The domains to browse or to register in, as the built-in back-end finds
// them (RFC 6763 section 11): "local." at once, as the default; then every
// domain that the name servers name in the PTR records of
// b._dns-sd._udp, db._dns-sd._udp and lb._dns-sd._udp (browsing) or
// r._dns-sd._udp and dr._dns-sd._udp (registering) under each search domain
// of the host and under the reverse-mapping domain of each interface's
// network ("0.1.168.192.in-addr.arpa." for 192.168.1.x/24). A domain named
// by a "db", "lb" or "dr" record is a default one. It leaves when no record
// names it any more.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dnssd/dns_sd_interface.h"
#include "mdnsbackend/unicast_operations.h"
#include "platform/net_interfaces.h"

namespace quorvel {

// The reverse-mapping domains of the networks of the interfaces that are up,
// loopback and link-local addresses left out, each once.
std::vector<std::string> ReverseMappingDomains(const std::vector<platform::NetInterface>& interfaces);

struct DomainQuestion {
  std::string name;
  bool default_domain = false;  // what it names is a default domain
};
// The PTR questions that list the domains, for the kind the flags ask for
// (registration domains with kDNSServiceFlagsRegistrationDomains, else
// browse domains), under each of the given domains.
std::vector<DomainQuestion> DomainQuestions(DNSServiceFlags flags, const std::vector<std::string>& under);

class TDomainEnumeration final : public TUnicastOperation {
 public:
  ~TDomainEnumeration() override { StopListening(); }
  DNSServiceDomainEnumReply Callback = nullptr;
  std::vector<DomainQuestion> fQuestions;

  void Reply(const std::string& domain, DNSServiceFlags flags);
  void OnRecord(const unicast::Record& record, bool add) override;
  // No notice: a network without DNS-SD domains is the usual case.
  void OnSettled(const std::string&, std::uint16_t, bool) override {}

 private:
  struct Found {
    std::string text;
    std::set<std::string> named_by;  // the questions whose records name it
    bool default_domain = false;
  };
  std::map<std::string, Found> fFound;  // by the domain without regard to case
};

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceEnumerateDomains(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                                  std::uint32_t interfaceIndex,
                                                                  DNSServiceDomainEnumReply callBack, void* context);

}  // namespace quorvel
