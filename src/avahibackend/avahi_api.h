// Entry points of the avahi back-end, with the signatures of the DNS-SD
// slots, and what the back-end switch needs to choose it.
#pragma once

#include "dnssd/dns_sd_interface.h"

namespace quorvel {

// Loads avahi's client library (false when it is missing), and lets it go.
bool LoadAvahiBackEnd();
void UnloadAvahiBackEnd();
// Whether avahi-daemon answers a client; only while the library is loaded.
bool AvahiDaemonAnswers();
// Whether the daemon went away while operations wait for it to come back.
bool AvahiDaemonAway();

std::int32_t QUORVEL_DNSSD_API AvahiServiceRefSockFD(DNSServiceRef sdRef);
DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceProcessResult(DNSServiceRef sdRef);
void QUORVEL_DNSSD_API AvahiServiceRefDeallocate(DNSServiceRef sdRef);
DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceCreateConnection(DNSServiceRef* sdRef);
DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                           std::uint32_t interfaceIndex, const char* name,
                                                           const char* regtype, const char* domain, const char* host,
                                                           std::uint16_t port, std::uint16_t txtLen,
                                                           const void* txtRecord, DNSServiceRegisterReply callBack,
                                                           void* context);
DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                         std::uint32_t interfaceIndex, const char* regtype,
                                                         const char* domain, DNSServiceBrowseReply callBack,
                                                         void* context);
DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                          std::uint32_t interfaceIndex, const char* name,
                                                          const char* regtype, const char* domain,
                                                          DNSServiceResolveReply callBack, void* context);
DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                              std::uint32_t interfaceIndex, const char* fullname,
                                                              std::uint16_t rrtype, std::uint16_t rrclass,
                                                              DNSServiceQueryRecordReply callBack, void* context);
// In avahi_domain_browse.cpp.
DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceEnumerateDomains(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                                   std::uint32_t interfaceIndex,
                                                                   DNSServiceDomainEnumReply callBack, void* context);

}  // namespace quorvel
