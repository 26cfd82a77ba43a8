// The resolver of one instance, on the browse loop. Its resolve stays open
// while the instance is listed, so a new SRV record (host, port) or TXT
// record that a responder announces reaches the instance at once, and an SRV
// record that goes away takes the instance out of the lists until it comes
// back. Record queries for the host's AAAA and A records stay open beside it
// and follow the host the SRV record names. Made, used and destroyed on the
// loop thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "browse/resolved_instance.h"
#include "startup/dns_sd.h"

namespace quorvel {

class BrowseLoop;
class LoopOperation;

class tServiceResolver {
 public:
  tServiceResolver(BrowseLoop& loop, ResolvedInstance& service);
  // Releases every operation: no reply runs after this.
  ~tServiceResolver();
  tServiceResolver(const tServiceResolver&) = delete;
  tServiceResolver& operator=(const tServiceResolver&) = delete;

  // A resolve reply: the instance as heard on `iface`, or, with
  // kDNSServiceErr_NoSuchRecord, its SRV record gone there (0: everywhere).
  void Resolved(DNSServiceErrorType error, std::uint32_t iface, const std::string& host, std::uint16_t port,
                std::string text);
  ResolvedInstance& Service() { return fService; }

 private:
  // What the interfaces' resolves say now reaches the instance; the address
  // queries follow its host.
  void Publish();
  void FollowHost(const std::string& host);

  struct Resolution {
    std::string host;
    std::uint16_t port = 0;
    std::string text;
    std::uint64_t order = 0;  // the latest reply wins where interfaces differ
  };

  BrowseLoop& fLoop;
  ResolvedInstance& fService;
  std::map<std::uint32_t, Resolution> fByInterface;
  std::uint64_t fReplies = 0;
  std::string fHost;  // whose addresses are asked
  std::unique_ptr<LoopOperation> fResolve;
  std::unique_ptr<LoopOperation> fAAAA;
  std::unique_ptr<LoopOperation> fA;
};

// The resolve reply; its context is the tServiceResolver.
void QUORVEL_DNSSD_API InstanceResolveReply(DNSServiceRef sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                            DNSServiceErrorType errorCode, const char* fullname, const char* hosttarget,
                                            std::uint16_t port, std::uint16_t txtLen, const unsigned char* txtRecord,
                                            void* context);

// The reply of both address queries; its context is the tServiceResolver.
void QUORVEL_DNSSD_API AddressReply(DNSServiceRef sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                    DNSServiceErrorType errorCode, const char* fullname, std::uint16_t rrtype,
                                    std::uint16_t rrclass, std::uint16_t rdlen, const void* rdata, std::uint32_t ttl,
                                    void* context);

// "192.168.1.20"
std::string IPv4Text(const std::array<std::uint8_t, 4>& bytes);
// Eight upper-case groups without leading zeros, runs of zeros not shortened:
// "FE80:0:0:0:0:0:0:1"
std::string IPv6Text(const std::array<std::uint8_t, 16>& bytes);
// A port as the reply carries it (network byte order) in host byte order.
std::uint16_t PortFromNetwork(std::uint16_t port);

}  // namespace quorvel
