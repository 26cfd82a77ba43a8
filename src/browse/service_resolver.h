// The resolver of one instance: resolves it once into host, port and TXT
// record, then keeps record queries for the host's AAAA and A records open and
// adds every address that arrives to the instance.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "browse/bjenum.h"
#include "browse/worker_stop.h"
#include "startup/dns_sd.h"

namespace quorvel {

class tServiceResolveThread {
 public:
  explicit tServiceResolveThread(tBJService* service);
  ~tServiceResolveThread();
  tServiceResolveThread(const tServiceResolveThread&) = delete;
  tServiceResolveThread& operator=(const tServiceResolveThread&) = delete;

  // False when the system refused the thread.
  bool Start();
  // Sets the stop mark, clears fRunning and wakes the pumps; the mark stays set.
  void RequestStop() { fStop.Request(); }
  void Wait();

  // Timeout in milliseconds for each phase's pump (0: no limit, and the
  // resolve gives its turn up while others wait, see resolver_turns.h).
  void DNSResolve(std::int32_t timeout, bjAddressType addr_type);

  WorkerStop fStop;
  std::atomic<bool>& fRunning = fStop.running;
  tBJService* const fService;

 private:
  void Execute();
  // Pumps the resolve until its reply, a stop or the limit; true when it
  // gave its turn up unanswered instead.
  bool PumpResolve(DNSServiceRef resolve, std::uint32_t limit);

  std::thread thread_;
};

// The resolve reply; its context is the instance's tHostRecord.
void QUORVEL_DNSSD_API InstanceResolveReply(DNSServiceRef sdRef, DNSServiceFlags flags,
                                            std::uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                            const char* fullname, const char* hosttarget,
                                            std::uint16_t port, std::uint16_t txtLen,
                                            const unsigned char* txtRecord, void* context);

// The reply of both address queries; its context is the tBJService.
void QUORVEL_DNSSD_API AddressReply(DNSServiceRef sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                    DNSServiceErrorType errorCode, const char* fullname, std::uint16_t rrtype,
                                    std::uint16_t rrclass, std::uint16_t rdlen, const void* rdata,
                                    std::uint32_t ttl, void* context);

// "192.168.1.20"
std::string IPv4Text(const std::array<std::uint8_t, 4>& bytes);
// Eight upper-case groups without leading zeros, runs of zeros not shortened:
// "FE80:0:0:0:0:0:0:1"
std::string IPv6Text(const std::array<std::uint8_t, 16>& bytes);
// A port as the reply carries it (network byte order) in host byte order.
std::uint16_t PortFromNetwork(std::uint16_t port);

}  // namespace quorvel
