// Browse, resolve and record query over the process's one stack: each is a
// TmDNS whose hook turns the engine's answers for its names and types into
// the DNS-SD replies, queued for the caller's thread.
#pragma once

#include <cstdint>
#include <map>

#include "dnswire/mdns_engine.h"
#include "mdnsbackend/mdns_instance.h"
#include "mdnsbackend/pending_resolve_reply.h"
#include "dnssd/dns_sd_interface.h"

namespace quorvel {

// Every reply names the link the answer was heard on.
class TmDNSServiceBrowse : public TmDNS {
 public:
  DNSServiceBrowseReply Callback = nullptr;
  void OnAnswer(const Tmdnsda_struct& answer, bool add, std::uint32_t link) override;
};

// Replies once both the SRV and the TXT record are known on a link, or 500 ms
// after the SRV record with an empty TXT; a later SRV or TXT record gives
// another reply, and an SRV record that goes away without a successor one
// with kDNSServiceErr_NoSuchRecord. Each link resolves on its own: an
// instance heard on two links is resolved on both.
class TmDNSServiceResolve : public TmDNS {
 public:
  DNSServiceResolveReply Callback = nullptr;
  void OnAnswer(const Tmdnsda_struct& answer, bool add, std::uint32_t link) override;
  std::int64_t MsUntilTimedReply(std::int64_t now_ms) override;
  void OnTimedReply(std::int64_t now_ms) override;
  void OnLinkDown(const MdnsLinkView& link) override;

 private:
  void Deliver(std::uint32_t link);
  void DeliverLoss(std::uint32_t link);
  std::map<std::uint32_t, PendingResolveReply> fPending;
};

// Replies for A, AAAA and PTR answers only.
class TmDNSServiceQueryRecord : public TmDNS {
 public:
  DNSServiceQueryRecordReply Callback = nullptr;
  void OnAnswer(const Tmdnsda_struct& answer, bool add, std::uint32_t link) override;
};

}  // namespace quorvel
