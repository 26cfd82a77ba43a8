// Registration in a domain beyond the link, by DNS UPDATE (RFC 2136): the
// zone and its primary server are found by the zone's SOA record (section
// 4), then one update adds the service's PTR, SRV and TXT records, this
// host's address records and the service type's entry in the domain's type
// list, on the condition that no other holder has the instance's SRV record
// (section 2.4.3; one that does gives the name up for "Printer (1)" and on,
// unless renaming is off). The update is signed with the user's TSIG key
// when there is one (RFC 2845). When the registration ends, a second update
// takes the records back; the type list's entry stays, since other services
// of the type may be listed by it. A refused update is said with the
// server's reason and replied with an error.
//
// The exchanges take their time, so they run on a thread of the
// registration's own; replies are queued for the caller as usual.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dnssd/dns_sd_interface.h"
#include "dnswire/dns_update.h"
#include "dnswire/tsig_key.h"
#include "mdnsbackend/mdns_instance.h"
#include "platform/net.h"

namespace quorvel {

class TUnicastRegister final : public TmDNS {
 public:
  // TTL of the records a registration adds.
  static constexpr std::uint32_t kRecordTtl = 120;
  // Names tried after the first: "Printer (1)" to "Printer (20)".
  static constexpr int kLastRetry = 20;

  struct Service {
    std::string name, regtype, domain;  // type and domain with their final dots
    std::string host;                   // empty: this host, named in the domain
    std::uint16_t port = 0;             // host order
    std::vector<std::uint8_t> txt;
    bool no_rename = false;
  };

  explicit TUnicastRegister(Service service);
  // Stops the thread; its records are taken back first.
  ~TUnicastRegister() override;

  DNSServiceRegisterReply Callback = nullptr;

  // Starts the thread; false when the system refuses one.
  bool Begin();

  void OnAnswer(const Tmdnsda_struct&, bool, std::uint32_t) override {}

 protected:
  std::function<void()> Leave() override;

 public:
  // The update's records for a name tried (exposed for tests).
  std::vector<unicast::UpdateRecord> Records(const std::string& instance_label,
                                             const std::vector<platform::IpAddress>& addresses) const;
  std::string InstanceName(const std::string& label) const;
  std::string HostName() const;

 private:
  void Stop();
  struct Zone {
    std::string name;
    std::vector<platform::SocketAddress> primary;
  };
  enum class Outcome { kRegistered, kTaken, kFailed };

  void Run();
  std::optional<Zone> FindZone();
  Outcome Update(const Zone& zone, const unicast::UpdateRequest& request, const std::string& what);
  void Fail(DNSServiceErrorType error, const std::string& notice);
  void WaitForStop();
  std::uint16_t NextId();

  const Service fService;
  std::optional<TsigKey> fKey;
  std::vector<platform::SocketAddress> fNameServers;
  std::vector<platform::IpAddress> fAddresses;
  std::atomic<bool> fStop{false};
  std::mutex fStopLock;
  std::condition_variable fStopped;
  std::thread fThread;
};

// Where DNSServiceRegister of the built-in back-end turns for a domain beyond
// the link; arguments as the slot's, already checked.
DNSServiceErrorType UnicastServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags, const char* name,
                                           const char* regtype, const char* domain, const char* host,
                                           std::uint16_t port_host_order, std::vector<std::uint8_t> txt,
                                           DNSServiceRegisterReply callBack, void* context);

}  // namespace quorvel
