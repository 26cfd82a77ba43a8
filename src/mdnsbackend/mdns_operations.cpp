/*
 * Turns DNS-SD start calls into questions for the process's stack, and the engine's answers into
 * DNS-SD replies. An entry point checks its arguments, passes names that go beyond the link to the
 * unicast operations, builds the full name and calls Start, which creates the operation and hands
 * it to the stack. The OnAnswer hooks later copy what a reply needs into a closure and queue it,
 * and mDNSServiceProcessResult runs it on the caller's thread. Resolve also keeps state for each
 * link, because its SRV and TXT records arrive separately.
 */
#include "mdnsbackend/mdns_operations.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dnssd/start_failure.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "mdnsbackend/mdns_api.h"
#include "mdnsbackend/mdns_stack.h"
#include "mdnsbackend/unicast_operations.h"
#include "platform/tick_count.h"

namespace quorvel {

namespace {

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

std::string DomainOrDefault(const char* domain) { return Empty(domain) ? dns::kDefaultDomain : domain; }

// Creates the operation and starts its queries on the process's stack. With
// kDNSServiceFlagsShareConnection the operation joins the connection in
// *sdRef instead of getting a descriptor of its own.
template <typename Operation, typename Reply>
DNSServiceErrorType Start(DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex, Reply callback,
                          void* context, const std::vector<StackQuery>& queries) {
  QueuedOperation* connection = nullptr;
  // With a shared connection, *sdRef is input here; the new operation's reference replaces it only
  // after the start has succeeded.
  if (!JoinsConnection(sdRef, flags, connection)) return kDNSServiceErr_BadParam;
  std::unique_ptr<Operation> op;
  try {
    op = std::make_unique<Operation>();
    op->Open(connection);
  } catch (const std::exception& e) {
    return StartFailed("an mDNS operation", e);  // no descriptor: the open-file limit
  }
  op->Callback = callback;
  op->Context = context;
  // Has to be set before the stack starts the queries: Hears filters by it, and the default 0
  // would let in answers from every link.
  op->fInterface = interfaceIndex;
  try {
    // The stack is given up again when the operation is released.
    MdnsStack::Acquire().Start(op.get(), queries);
  } catch (const SetupError&) {
    // The stack cannot listen; it says why once.
    QueuedOperation::Release(op.release());
    return kDNSServiceErr_Unknown;
  } catch (const std::exception& e) {
    // The stack may already know the operation, so it goes through Release, which makes it leave
    // the stack, and not through the unique_ptr's plain delete.
    QueuedOperation::Release(op.release());
    return StartFailed("an mDNS operation", e);
  }
  *sdRef = op.release()->AsRef();
  return kDNSServiceErr_NoError;
}

}  // namespace

// Splits the PTR target by position: "Printer._ipp._tcp.local." gives the name "Printer", the type
// from the middle labels and the domain from the last one. The name is unescaped, so the caller
// sees "Room 2.1" and not "Room 2\.1".
void TmDNSServiceBrowse::OnAnswer(const Tmdnsda_struct& answer, bool add, std::uint32_t link) {
  if (answer._type != dns::kTypePTR || answer.rdname == nullptr) return;
  // Copied because the closure runs later, on another thread, when the engine's answer may be
  // gone.
  const std::string target = answer.rdname;
  Queue([this, target, add, link] {
    if (Callback == nullptr) return;
    const std::string name = dns_name::UnescapeLabel(dns_name::FirstLabel(target));
    const std::string regtype = dns_name::MiddleLabels(target);
    const std::string domain = dns_name::LastLabel(target);
    Callback(AsRef(), add ? kDNSServiceFlagsAdd : 0, link, kDNSServiceErr_NoError, name.c_str(), regtype.c_str(),
             domain.c_str(), Context);
  });
}

// Feeds the record into the link's pending reply, which is created by the first answer heard
// there, and delivers at once when that completes it.
void TmDNSServiceResolve::OnAnswer(const Tmdnsda_struct& answer, bool add, std::uint32_t link) {
  const std::int64_t now = platform::MonotonicMs();
  PendingResolveReply& pending = fPending[link];
  bool due = false;
  if (answer._type == dns::kTypeSRV && add) due = pending.OnSrv(answer.name, answer.rdname, answer.srv.port, now);
  // A lost SRV record never makes a reply due here. The loss is only noted, and OnTimedReply
  // reports it if no successor has come by then.
  if (answer._type == dns::kTypeSRV && !add) pending.OnSrvGone(answer.rdname, answer.srv.port, now);
  if (answer._type == dns::kTypeTXT) due = pending.OnTxt(answer.rdata, answer.rdlen, add, now);
  if (due) Deliver(link);
}

// A negative result means that no link is waiting. With links at -1, 300 and 120 ms the result is
// 120, because negative values are skipped and not taken as the smallest.
std::int64_t TmDNSServiceResolve::MsUntilTimedReply(std::int64_t now_ms) {
  std::int64_t soonest = -1;
  for (const auto& [link, pending] : fPending) {
    const std::int64_t ms = pending.MsUntilDue(now_ms);
    if (ms >= 0 && (soonest < 0 || ms < soonest)) soonest = ms;
  }
  return soonest;
}

// Tests for a loss first, so one pass gives a link either the loss or a reply, not both. Deliver
// and DeliverLoss look the link up again by a key that exists, so they add nothing to the map
// while the loop walks it.
void TmDNSServiceResolve::OnTimedReply(std::int64_t now_ms) {
  for (const auto& [link, pending] : fPending) {
    if (pending.LossDue(now_ms)) {
      DeliverLoss(link);
    } else if (pending.MsUntilDue(now_ms) == 0) {
      Deliver(link);
    }
  }
}

void TmDNSServiceResolve::OnLinkDown(const MdnsLinkView& link) {
  const auto it = fPending.find(link.info.index);
  if (it == fPending.end()) return;
  // What was resolved there is gone with the link.
  if (it->second.Answered()) DeliverLoss(link.info.index);
  // Erased only after DeliverLoss, which reads the full name from the entry. A link that comes
  // back then starts with fresh state.
  fPending.erase(it);
}

// Marks the reply as delivered, then copies the present values into the closure, so records heard
// before the caller's thread runs it do not alter it. The port is turned back into network byte
// order, as the callback expects.
void TmDNSServiceResolve::Deliver(std::uint32_t link) {
  PendingResolveReply& pending = fPending[link];
  pending.Delivered();
  // Without a known TXT record the callback gets length 0 and a null pointer.
  const bool with_txt = pending.txt_known() && !pending.txt().empty();
  Queue([this, link, fullname = pending.fullname(), host = pending.host(), port = dns::ToNetwork16(pending.port()),
         txt = with_txt ? pending.txt() : std::vector<std::uint8_t>(), with_txt] {
    if (Callback == nullptr) return;
    Callback(AsRef(), 0, link, kDNSServiceErr_NoError, fullname.c_str(), host.c_str(), port,
             static_cast<std::uint16_t>(txt.size()), with_txt ? txt.data() : nullptr, Context);
  });
}

// Only the full name and the link identify what was lost; host, port and TXT are passed empty.
void TmDNSServiceResolve::DeliverLoss(std::uint32_t link) {
  PendingResolveReply& pending = fPending[link];
  pending.LossDelivered();
  Queue([this, link, fullname = pending.fullname()] {
    if (Callback == nullptr) return;
    Callback(AsRef(), 0, link, kDNSServiceErr_NoSuchRecord, fullname.c_str(), "", 0, 0, nullptr, Context);
  });
}

// Rebuilds the record data as the bytes a DNS message would carry, since the callback gets raw
// data and a length.
void TmDNSServiceQueryRecord::OnAnswer(const Tmdnsda_struct& answer, bool add, std::uint32_t link) {
  std::vector<std::uint8_t> rdata;
  switch (answer._type) {
    case dns::kTypeA:
      // The address is held as a number and is written high byte first: 0xC0A80105 becomes C0 A8
      // 01 05, which is 192.168.1.5.
      rdata = {static_cast<std::uint8_t>(answer.ip >> 24), static_cast<std::uint8_t>(answer.ip >> 16),
               static_cast<std::uint8_t>(answer.ip >> 8), static_cast<std::uint8_t>(answer.ip)};
      break;
    case dns::kTypeAAAA: rdata.assign(answer.ipv6, answer.ipv6 + sizeof answer.ipv6); break;
    case dns::kTypePTR:
      if (answer.rdata != nullptr) rdata.assign(answer.rdata, answer.rdata + answer.rdlen);
      break;
    default: return;
  }
  // As the system's library does, the add flag tells an answer that came
  // from one that went; the TTL is the answer's absolute expiry second, 0
  // once it went away.
  Queue([this, link, add, name = std::string(answer.name), type = answer._type, rdata = std::move(rdata),
         ttl = answer.ttl] {
    if (Callback == nullptr) return;
    Callback(AsRef(), add ? kDNSServiceFlagsAdd : 0, link, kDNSServiceErr_NoError, name.c_str(), type, dns::kClassIN,
             static_cast<std::uint16_t>(rdata.size()), rdata.data(), ttl, Context);
  });
}

// This call and the three after it need nothing specific to mDNS, so the common queue code serves
// them.
std::int32_t QUORVEL_DNSSD_API mDNSServiceRefSockFD(DNSServiceRef sdRef) { return QueuedServiceRefSockFD(sdRef); }

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceProcessResult(DNSServiceRef sdRef) {
  return QueuedServiceProcessResult(sdRef);
}

void QUORVEL_DNSSD_API mDNSServiceRefDeallocate(DNSServiceRef sdRef) { QueuedServiceRefDeallocate(sdRef); }

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceCreateConnection(DNSServiceRef* sdRef) {
  return QueuedOperation::CreateConnection(sdRef);
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                        std::uint32_t interfaceIndex, const char* regtype,
                                                        const char* domain, DNSServiceBrowseReply callBack,
                                                        void* context) {
  if (sdRef == nullptr || Empty(regtype)) return kDNSServiceErr_BadParam;
  if (GoesBeyondLink(interfaceIndex, domain))
    return UnicastServiceBrowse(sdRef, flags, interfaceIndex, regtype, domain, callBack, context);
  // "_ipp._tcp" with the domain "local" becomes "_ipp._tcp.local.", the name whose PTR records
  // list the instances.
  const std::string full = dns_name::WithDot(regtype) + dns_name::WithDot(DomainOrDefault(domain));
  return Start<TmDNSServiceBrowse>(sdRef, flags, interfaceIndex, callBack, context, {{full, dns::kTypePTR}});
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                         std::uint32_t interfaceIndex, const char* name,
                                                         const char* regtype, const char* domain,
                                                         DNSServiceResolveReply callBack, void* context) {
  // Both parts are required, since an empty one would leave no instance to ask for.
  if (sdRef == nullptr || Empty(name) || Empty(regtype)) return kDNSServiceErr_BadParam;
  if (GoesBeyondLink(interfaceIndex, domain))
    return UnicastServiceResolve(sdRef, flags, interfaceIndex, name, regtype, domain, callBack, context);
  // The instance name is one label whatever it holds (RFC 6763 section 4.3).
  const std::string full =
      dns_name::EscapeLabel(name) + "." + dns_name::WithDot(regtype) + dns_name::WithDot(DomainOrDefault(domain));
  // One operation asks for both types under the same name, so that its OnAnswer can pair them up
  // link by link.
  return Start<TmDNSServiceResolve>(sdRef, flags, interfaceIndex, callBack, context,
                                    {{full, dns::kTypeSRV}, {full, dns::kTypeTXT}});
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                             std::uint32_t interfaceIndex, const char* fullname,
                                                             std::uint16_t rrtype, std::uint16_t,
                                                             DNSServiceQueryRecordReply callBack, void* context) {
  if (sdRef == nullptr || Empty(fullname)) return kDNSServiceErr_BadParam;
  // The full name contains its domain, so it is passed where the other entry points pass the
  // domain. It is not escaped again either, as that would turn its separating dots into label
  // text.
  if (GoesBeyondLink(interfaceIndex, fullname))
    return UnicastServiceQueryRecord(sdRef, flags, interfaceIndex, fullname, rrtype, callBack, context);
  return Start<TmDNSServiceQueryRecord>(sdRef, flags, interfaceIndex, callBack, context,
                                        {{dns_name::WithDot(fullname), rrtype}});
}

}  // namespace quorvel
