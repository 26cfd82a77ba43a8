// The DNS-SD client interface that every layer above the wire shares: the
// operation handle, flags, error codes, the reply callback types and the
// nine operation slots. Signatures and calling convention are those of the
// published dns_sd interface, so the platform library's entry points can be
// stored in the slots as they are. The back-end switch (startup/dns_sd.h)
// fills the slots; the built-in back-end implements them.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define QUORVEL_DNSSD_API __stdcall
#else
#define QUORVEL_DNSSD_API
#endif

namespace quorvel {

// Opaque handle of one running operation. With the platform library it is the
// library's own handle; with the built-in stack it is the operation's TmDNS.
struct DNSServiceOperation;
using DNSServiceRef = DNSServiceOperation*;

using DNSServiceFlags = std::uint32_t;
using DNSServiceErrorType = std::int32_t;

constexpr DNSServiceFlags kDNSServiceFlagsAdd = 2;
constexpr DNSServiceFlags kDNSServiceFlagsNoAutoRename = 8;
// The operation joins the shared connection that *sdRef holds on the call
// (DNSServiceCreateConnection) instead of getting a descriptor of its own.
constexpr DNSServiceFlags kDNSServiceFlagsShareConnection = 0x4000;
// Domain enumeration: the domain is a default one; which domains to list.
constexpr DNSServiceFlags kDNSServiceFlagsDefault = 4;
constexpr DNSServiceFlags kDNSServiceFlagsBrowseDomains = 0x40;
constexpr DNSServiceFlags kDNSServiceFlagsRegistrationDomains = 0x80;

constexpr DNSServiceErrorType kDNSServiceErr_NoError = 0;
constexpr DNSServiceErrorType kDNSServiceErr_Unknown = -65537;
constexpr DNSServiceErrorType kDNSServiceErr_BadParam = -65540;
constexpr DNSServiceErrorType kDNSServiceErr_NameConflict = -65548;
// A resolve whose instance lost its SRV record (expired or said goodbye)
// replies with this; it replies again when the record is back.
constexpr DNSServiceErrorType kDNSServiceErr_NoSuchRecord = -65554;
constexpr DNSServiceErrorType kDNSServiceErr_Refused = -65553;

using DNSServiceBrowseReply = void(QUORVEL_DNSSD_API*)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                                       std::uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                                       const char* serviceName, const char* regtype,
                                                       const char* replyDomain, void* context);

using DNSServiceResolveReply = void(QUORVEL_DNSSD_API*)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                                        std::uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                                        const char* fullname, const char* hosttarget,
                                                        std::uint16_t port, std::uint16_t txtLen,
                                                        const unsigned char* txtRecord, void* context);

using DNSServiceQueryRecordReply = void(QUORVEL_DNSSD_API*)(DNSServiceRef SDREF, DNSServiceFlags flags,
                                                            std::uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                                            const char* fulname, std::uint16_t rrtype,
                                                            std::uint16_t rrclass, std::uint16_t rdlen,
                                                            const void* rdata, std::uint32_t ttl, void* context);

using DNSServiceRegisterReply = void(QUORVEL_DNSSD_API*)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                                         DNSServiceErrorType errCode, const char* name,
                                                         const char* regtype, const char* domain, void* context);

using DNSServiceDomainEnumReply = void(QUORVEL_DNSSD_API*)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                                           std::uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                                           const char* replyDomain, void* context);

// Slot types.
using DNSServiceRefSockFDProc = std::int32_t(QUORVEL_DNSSD_API*)(DNSServiceRef sdRef);
using DNSServiceProcessResultProc = DNSServiceErrorType(QUORVEL_DNSSD_API*)(DNSServiceRef sdRef);
using DNSServiceRefDeallocateProc = void(QUORVEL_DNSSD_API*)(DNSServiceRef sdRef);
using DNSServiceCreateConnectionProc = DNSServiceErrorType(QUORVEL_DNSSD_API*)(DNSServiceRef* sdRef);
using DNSServiceRegisterProc = DNSServiceErrorType(QUORVEL_DNSSD_API*)(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                                       std::uint32_t interfaceIndex, const char* name,
                                                                       const char* regtype, const char* domain,
                                                                       const char* host, std::uint16_t port,
                                                                       std::uint16_t txtLen, const void* txtRecord,
                                                                       DNSServiceRegisterReply callBack, void* context);
using DNSServiceBrowseProc = DNSServiceErrorType(QUORVEL_DNSSD_API*)(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                                     std::uint32_t interfaceIndex, const char* regtype,
                                                                     const char* domain, DNSServiceBrowseReply callBack,
                                                                     void* context);
using DNSServiceResolveProc = DNSServiceErrorType(QUORVEL_DNSSD_API*)(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                                      std::uint32_t interfaceIndex, const char* name,
                                                                      const char* regtype, const char* domain,
                                                                      DNSServiceResolveReply callBack, void* context);
using DNSServiceQueryRecordProc = DNSServiceErrorType(QUORVEL_DNSSD_API*)(
    DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex, const char* fullname,
    std::uint16_t rrtype, std::uint16_t rrclass, DNSServiceQueryRecordReply callBack, void* context);
using DNSServiceEnumerateDomainsProc = DNSServiceErrorType(QUORVEL_DNSSD_API*)(DNSServiceRef* sdRef,
                                                                               DNSServiceFlags flags,
                                                                               std::uint32_t interfaceIndex,
                                                                               DNSServiceDomainEnumReply callBack,
                                                                               void* context);

// The nine slots. Written only on the main thread before any worker exists
// (and by ReleaseBackEnd after they are gone); workers only read them. With
// no back-end they hold stubs that fail with kDNSServiceErr_Unknown, never an
// address inside a library that was unloaded.
extern DNSServiceRefSockFDProc DNSServiceRefSockFD;
extern DNSServiceProcessResultProc DNSServiceProcessResult;
extern DNSServiceRefDeallocateProc DNSServiceRefDeallocate;
extern DNSServiceCreateConnectionProc DNSServiceCreateConnection;
extern DNSServiceRegisterProc DNSServiceRegister;
extern DNSServiceBrowseProc DNSServiceBrowse;
extern DNSServiceResolveProc DNSServiceResolve;
extern DNSServiceQueryRecordProc DNSServiceQueryRecord;
// Beside them: the domains to browse and to register in.
extern DNSServiceEnumerateDomainsProc DNSServiceEnumerateDomains;

}  // namespace quorvel
