// One back-end's entry points: what the back-end switch installs in the
// DNS-SD slots, whichever back-end gives them.
#pragma once

#include "dnssd/dns_sd_interface.h"

namespace quorvel {

// One back-end's entry points, as the switch installs them in the nine slots.
struct DNSServiceSlots {
  DNSServiceRefSockFDProc refSockFD;
  DNSServiceProcessResultProc processResult;
  DNSServiceRefDeallocateProc refDeallocate;
  DNSServiceRegisterProc registerService;
  DNSServiceBrowseProc browse;
  DNSServiceResolveProc resolve;
  DNSServiceQueryRecordProc queryRecord;
  DNSServiceCreateConnectionProc createConnection;
  DNSServiceEnumerateDomainsProc enumerateDomains;
};

}  // namespace quorvel
