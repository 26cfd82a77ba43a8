// Entry points of the built-in back-end, with the signatures of the DNS-SD
// slots; UseBuiltInBackEnd installs them.
#pragma once

#include "dnssd/dns_sd_interface.h"

namespace quorvel {

// The stack only queues replies, so a caller waits on this descriptor and then calls
// mDNSServiceProcessResult, which runs them on the caller's own thread.
std::int32_t QUORVEL_DNSSD_API mDNSServiceRefSockFD(DNSServiceRef sdRef);
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceProcessResult(DNSServiceRef sdRef);
void QUORVEL_DNSSD_API mDNSServiceRefDeallocate(DNSServiceRef sdRef);
// The connection made here is handed in through *sdRef, with kDNSServiceFlagsShareConnection, to
// the start calls that are to join it.
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceCreateConnection(DNSServiceRef* sdRef);
// port is in network byte order. A null or empty host stands for this machine's own name. A name
// conflict is found only after probing, so it arrives through callBack and not as the return
// value.
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                          std::uint32_t interfaceIndex, const char* name,
                                                          const char* regtype, const char* domain, const char* host,
                                                          std::uint16_t port, std::uint16_t txtLen,
                                                          const void* txtRecord, DNSServiceRegisterReply callBack,
                                                          void* context);
// A null or empty regtype is refused with kDNSServiceErr_BadParam before an operation is made.
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                        std::uint32_t interfaceIndex, const char* regtype,
                                                        const char* domain, DNSServiceBrowseReply callBack,
                                                        void* context);
// name is the plain instance name, not escaped: "Room 2.1" stays one label although it holds a
// dot.
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                         std::uint32_t interfaceIndex, const char* name,
                                                         const char* regtype, const char* domain,
                                                         DNSServiceResolveReply callBack, void* context);
// fullname is taken as escaped already, unlike the name given to mDNSServiceResolve. rrclass has
// no effect on the query.
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                             std::uint32_t interfaceIndex, const char* fullname,
                                                             std::uint16_t rrtype, std::uint16_t rrclass,
                                                             DNSServiceQueryRecordReply callBack, void* context);
// In domain_enumeration.cpp.
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceEnumerateDomains(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                                  std::uint32_t interfaceIndex,
                                                                  DNSServiceDomainEnumReply callBack, void* context);

}  // namespace quorvel
