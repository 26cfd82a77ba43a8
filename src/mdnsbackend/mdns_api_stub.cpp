// Placeholder entry points until the built-in stack lands: every start fails.
#include "mdnsbackend/mdns_api.h"

namespace quorvel {

// No start below hands out a reference, so there is no descriptor to wait on, and -1 says so.
std::int32_t QUORVEL_DNSSD_API mDNSServiceRefSockFD(DNSServiceRef) { return -1; }
// Without an operation there are no queued replies to run, hence nothing that could fail.
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceProcessResult(DNSServiceRef) { return kDNSServiceErr_NoError; }
// Nothing was allocated for the reference, so there is nothing to give back.
void QUORVEL_DNSSD_API mDNSServiceRefDeallocate(DNSServiceRef) {}
// *sdRef stays as the caller passed it and the callback never runs, so the return value is the one
// sign of failure. The three starts after it behave alike.
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceRegister(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                          const char*, const char*, const char*, std::uint16_t,
                                                          std::uint16_t, const void*, DNSServiceRegisterReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceBrowse(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                        const char*, DNSServiceBrowseReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceResolve(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                         const char*, const char*, DNSServiceResolveReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceQueryRecord(DNSServiceRef*, DNSServiceFlags, std::uint32_t,
                                                             const char*, std::uint16_t, std::uint16_t,
                                                             DNSServiceQueryRecordReply, void*) {
  return kDNSServiceErr_Unknown;
}

}  // namespace quorvel
