// Browse, resolve and record query beyond the link: in a domain other than
// "local." over the system's name servers (RFC 6763 section 11), or of one
// host asked directly on port 5353 (asked_hosts.h). Each is a TmDNS of the
// built-in back-end whose answers come from a unicast client
// (unicast_client.h) instead of the multicast stack; its replies reach the
// workers exactly as multicast ones do, with interface index 0 ("any") or
// the asked host's index, and the domain asked in replyDomain.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dnssd/dns_sd_interface.h"
#include "mdnsbackend/mdns_instance.h"
#include "mdnsbackend/unicast_client.h"

namespace quorvel {

// Whether the multicast stack answers for the name: "local." and the
// link-local reverse-mapping domains (RFC 6762 section 4).
bool IsLinkLocalName(std::string_view name);
// Whether an operation on this interface and this domain (a browse or
// resolve) or name (a record query) goes beyond the link.
bool GoesBeyondLink(std::uint32_t interface_index, const char* domain_or_name);

// An operation answered by a unicast client. It stops listening to its
// client as it is released (Leave), and every concrete one again first in
// its destructor: after that its client calls it no more.
class TUnicastOperation : public TmDNS, public UnicastListener {
 public:
  // Never joined to the multicast stack: nothing comes this way.
  void OnAnswer(const Tmdnsda_struct&, bool, std::uint32_t) override {}
  // A round without any answer is said once per domain (or host).
  void OnSettled(const std::string& name, std::uint16_t type, bool answered) override;

  // The client for the interface index: the asked host's, or the name
  // servers'; null when there is none.
  static std::shared_ptr<UnicastClient> ClientFor(std::uint32_t interface_index);

  void Begin(std::shared_ptr<UnicastClient> client, std::uint32_t reply_interface, std::string domain);
  void Ask(const std::string& name, std::uint16_t type);

 protected:
  std::function<void()> Leave() override;
  void StopListening();
  std::uint32_t ReplyInterface() const { return fReplyInterface; }
  const std::string& Domain() const { return fDomain; }

 private:
  std::shared_ptr<UnicastClient> fClient;
  std::uint32_t fReplyInterface = 0;
  std::string fDomain;  // for the notice: the domain, or the host asked
};

class TUnicastBrowse final : public TUnicastOperation {
 public:
  ~TUnicastBrowse() override { StopListening(); }
  DNSServiceBrowseReply Callback = nullptr;
  std::string fRegType;  // as asked, with the final dot
  void OnRecord(const unicast::Record& record, bool add) override;
};

// Replies once the SRV record is known and the TXT question has its answer
// (a TXT record, or none); again when either changes.
class TUnicastResolve final : public TUnicastOperation {
 public:
  ~TUnicastResolve() override { StopListening(); }
  DNSServiceResolveReply Callback = nullptr;
  std::string fFullName;
  void OnRecord(const unicast::Record& record, bool add) override;
  void OnSettled(const std::string& name, std::uint16_t type, bool answered) override;

 private:
  void DeliverIfDue();
  std::optional<unicast::SrvData> fSrv;  // under the client's lock, as every listener call
  std::optional<std::vector<std::uint8_t>> fTxt;
  bool fTxtSettled = false;
};

class TUnicastQueryRecord final : public TUnicastOperation {
 public:
  ~TUnicastQueryRecord() override { StopListening(); }
  DNSServiceQueryRecordReply Callback = nullptr;
  void OnRecord(const unicast::Record& record, bool add) override;
};

// The entry points the built-in slots turn to when GoesBeyondLink says so;
// the same arguments as the slots.
DNSServiceErrorType UnicastServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                         const char* regtype, const char* domain, DNSServiceBrowseReply callBack,
                                         void* context);
DNSServiceErrorType UnicastServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                          const char* name, const char* regtype, const char* domain,
                                          DNSServiceResolveReply callBack, void* context);
DNSServiceErrorType UnicastServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                              const char* fullname, std::uint16_t rrtype,
                                              DNSServiceQueryRecordReply callBack, void* context);

}  // namespace quorvel
