// Service registration over the process's one stack: the instance's PTR, SRV,
// TXT and address records, and the service type's PTR records, published in
// the stack's engine beside every other operation's records and queries, so
// that the process answers for them and its own browse sees them. A name
// another host holds is given up and the next one tried ("Printer (1)" up to
// "Printer (20)"), unless the caller asked for no renaming.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dnssd/dns_sd_interface.h"
#include "dnswire/mdns_engine.h"
#include "mdnsbackend/mdns_instance.h"

namespace quorvel {

class MdnsStack;

// Every field below Callback is the engine's: read and written only under
// the stack's engine lock (the records' results run inside the engine).
class TmDNSServiceRegister : public TmDNS {
 public:
  // port in host order; txt: the TXT record data to publish.
  TmDNSServiceRegister(std::string Name, std::string RegType, std::string Domain, std::string host,
                       std::uint16_t port, std::vector<std::uint8_t> txt);

  DNSServiceRegisterReply Callback = nullptr;
  bool fNoAutoRename = false;

  // Joins the stack and makes the first attempt. False (and the operation has
  // left the stack again) when the names cannot be published at all.
  bool Start(MdnsStack& stack);

  void OnAnswer(const Tmdnsda_struct&, bool) override {}
  void OnLeave(pmdnsd_struct engine) override;

 protected:
  // The conflict handling: give the name up and try the next, or say that
  // there is none.
  void AfterReplies() override;

 private:
  // One attempt under the next name; false once 21 names were tried or the
  // names cannot be records. Engine lock held.
  bool BrowseName(pmdnsd_struct d);
  bool Registered() const { return fpublished2 && fpublished3 && fpublished4 && !fconflict; }
  static void RegisterResult(std::int32_t res, const char* name, std::int32_t _type, void* arg);
  // Takes the current attempt's records back. Engine lock held.
  void Withdraw(pmdnsd_struct d, bool goodbye);

  MdnsStack* fStackRef = nullptr;
  Pmdnsdr r1 = nullptr;  // shared PTR: service type -> instance
  Pmdnsdr r2 = nullptr;  // unique SRV of the instance
  Pmdnsdr r3 = nullptr;  // unique A of the host
  Pmdnsdr r4 = nullptr;  // unique TXT of the instance
  Pmdnsdr r5 = nullptr;  // shared PTR: service-type meta-query -> service type, never says goodbye
  bool fconflict = false;  // another host holds the current name; registration not complete
  bool fpublished2 = false, fpublished3 = false, fpublished4 = false;
  bool ffailed = false;  // no name left: every ProcessResults says so
  std::int32_t fretry = 0;  // names tried so far
  std::string fHost, fRegType, fDomain, fName;
  std::uint16_t fPort = 0;
  std::vector<std::uint8_t> fTxt;
  std::string fullhost;  // the instance's name once its SRV record passed its probes
};

}  // namespace quorvel
