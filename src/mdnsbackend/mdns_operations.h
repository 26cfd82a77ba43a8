// Browse, resolve and record query over the built-in engine: one TmDNS per
// operation with one continuous query, and mDNSAnswer turning the engine's
// answers into the DNS-SD replies.
#pragma once

#include <cstdint>

#include "dnswire/mdns_engine.h"
#include "mdnsbackend/mdns_instance.h"
#include "mdnsbackend/pending_resolve_reply.h"
#include "startup/dns_sd.h"

namespace quorvel {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypePTR = 12;
constexpr std::uint16_t kTypeTXT = 16;
constexpr std::uint16_t kTypeAAAA = 28;
constexpr std::uint16_t kTypeSRV = 33;

class TmDNSServiceBrowse : public TmDNS {
 public:
  ~TmDNSServiceBrowse() override { Close(); }
  DNSServiceBrowseReply Callback = nullptr;
};

class TmDNSServiceResolve : public TmDNS {
 public:
  ~TmDNSServiceResolve() override { Close(); }
  DNSServiceResolveReply Callback = nullptr;

  void OnSrv(const Tmdnsda_struct& answer);
  void OnTxt(const Tmdnsda_struct& answer, bool present);

 protected:
  std::int64_t MsUntilTimedReply(std::int64_t now_ms) override { return fPending.MsUntilDue(now_ms); }
  void DeliverTimedReply() override { Deliver(); }

 private:
  void Deliver();
  PendingResolveReply fPending;
};

class TmDNSServiceQueryRecord : public TmDNS {
 public:
  ~TmDNSServiceQueryRecord() override { Close(); }
  DNSServiceQueryRecordReply Callback = nullptr;
};

// The engine's answer callback of every query started here; instance is the
// operation's TmDNS. Always 0: the query goes on.
std::int32_t mDNSAnswer(Pmdnsda answer, void* instance, std::int32_t AddRecord);

}  // namespace quorvel
