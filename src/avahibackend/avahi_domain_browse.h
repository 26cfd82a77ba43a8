// Domain enumeration through avahi-daemon: "local." at once, as the default,
// then whatever the daemon's domain browsers find (RFC 6763 section 11:
// b._dns-sd._udp and its kin) in its default domain and in each search
// domain of this host, which the daemon asks over unicast DNS when its
// wide-area part is on. A second browser of each domain asks for the default
// domains. A domain reported on several interfaces or by several browsers
// leaves with its last report.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "avahibackend/avahi_browser.h"
#include "avahibackend/avahi_operation.h"

namespace quorvel::avahi {

class DomainBrowseOperation : public Operation, public ObjectHolder {
 public:
  // Domains to browse in; the empty text is the daemon's default domain.
  // registration: the registration domains, else the browse domains.
  DomainBrowseOperation(bool registration, const std::vector<std::string>& under);
  DNSServiceDomainEnumReply Callback = nullptr;

  int Begin(Connection& connection) override;
  void End(Connection& connection) override;
  void OnConnectionLost() override;
  void OnClientState(int state) override;
  int MakeObject(AvahiClient* client) override;

 private:
  static void OnDomain(AvahiDomainBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* domain, AvahiLookupResultFlags flags, void* self);
  void Reply(const std::string& domain, DNSServiceFlags flags);
  void Free();

  struct Asked {
    std::string domain;  // empty: the daemon's default
    AvahiDomainBrowserType type;
    AvahiDomainBrowser* browser = nullptr;  // null until made
  };
  struct Found {
    std::string text;  // as first reported, with the final dot
    int reports = 0;
    int default_reports = 0;
  };
  std::vector<Asked> asked_;
  std::map<std::string, Found> found_;  // by the domain without regard to case
  Connection* connection_ = nullptr;    // while begun
};

}  // namespace quorvel::avahi
