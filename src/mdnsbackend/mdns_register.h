// Service registration over the process's one stack: the instance's SRV and
// TXT records, the host's address records and the service type's PTR
// records, published in the engine of every link the stack uses, each link
// with its own addresses (RFC 6762 section 15), so that the process answers
// for them and its own browse sees them. The unique records are probed
// first; the shared PTRs go out on a link only once its unique records
// passed, so that a name given up was never announced. A service name
// another host holds is given up and the next one tried ("Printer (1)" up to
// "Printer (20)"), unless the caller asked for no renaming; a host name
// another host holds is given up for "host-2" and on (RFC 6762 section 9).
// A conflict heard after the records went out probes them again, and one
// heard then renames as above.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dnssd/dns_sd_interface.h"
#include "dnswire/mdns_engine.h"
#include "mdnsbackend/mdns_instance.h"
#include "platform/net.h"

namespace quorvel {

class MdnsStack;

// Every field below Callback is the engine's: read and written only under
// the stack's engine lock (the records' results run inside the engines).
class TmDNSServiceRegister : public TmDNS {
 public:
  // port in host order; txt: the TXT record data to publish.
  TmDNSServiceRegister(std::string Name, std::string RegType, std::string Domain, std::string host, std::uint16_t port,
                       std::vector<std::uint8_t> txt);

  DNSServiceRegisterReply Callback = nullptr;
  bool fNoAutoRename = false;

  // Whether the names can be records at all.
  bool NamesValid() const;
  // Joins the stack and publishes on every link it uses (and on every link
  // that comes later).
  void Start(MdnsStack& stack);

  void OnAnswer(const Tmdnsda_struct&, bool, std::uint32_t) override {}
  void OnLinkUp(const MdnsLinkView& link) override;
  void OnLinkChanged(const MdnsLinkView& link) override;
  void OnLinkDown(const MdnsLinkView& link) override;
  void OnLeave() override;

 protected:
  // The conflict handling: give the name up and try the next, or say that
  // there is none.
  void AfterReplies() override;

 private:
  // What one link publishes; its address is the records' result argument.
  struct LinkRecords {
    TmDNSServiceRegister* owner = nullptr;
    pmdnsd_struct engine = nullptr;
    Pmdnsdr srv = nullptr, txt = nullptr;                            // unique
    std::vector<std::pair<platform::IpAddress, Pmdnsdr>> addresses;  // unique: the link's own
    std::vector<Pmdnsdr> shared;  // the type's and the meta-query's PTR, once the unique passed
  };
  enum class Conflict { kNone, kService, kHost };

  std::string InstanceName() const;
  std::string HostName() const;
  std::string TypeName() const;
  // The record another host holds, with its current name, for the debug output.
  std::string ConflictText() const;
  // Publishes the current names on one link. Engine lock held.
  void PublishOn(const MdnsLinkView& link);
  // Adds an address record for each of the link's addresses not published yet.
  void PublishAddresses(LinkRecords& records, const MdnsLinkView& link);
  // Once no unique record of the link is probing any more: the shared
  // records go out there, and the first link to get there replies.
  void Passed(LinkRecords& records);
  static void RegisterResult(std::int32_t res, const char* name, std::int32_t _type, void* arg);
  // Takes one link's records back. Engine lock held.
  static void Withdraw(LinkRecords& records, bool goodbye);
  void WithdrawAll(bool goodbye);

  MdnsStack* fStackRef = nullptr;
  std::map<std::uint32_t, std::unique_ptr<LinkRecords>> fLinks;
  Conflict fconflict = Conflict::kNone;  // another host holds a current name
  bool fregistered = false;              // the current names passed on some link and were reported
  bool ffailed = false;                  // no name left: every ProcessResults says so
  std::int32_t fretry = 0;               // service names given up so far
  std::int32_t fhostretry = 0;           // host names given up so far
  std::string fHost, fRegType, fDomain, fName;
  std::uint16_t fPort = 0;
  std::vector<std::uint8_t> fTxt;
};

}  // namespace quorvel
