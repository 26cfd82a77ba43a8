#include "mdnsbackend/mdns_operations.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "mdnsbackend/dns_names.h"
#include "mdnsbackend/mdns_api.h"

namespace quorvel {

namespace {

constexpr const char* kDefaultDomain = "local.";

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

std::string DomainOrDefault(const char* domain) { return Empty(domain) ? kDefaultDomain : domain; }

std::uint16_t ToNetwork16(std::uint16_t host) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
  std::uint16_t net;
  std::memcpy(&net, bytes, sizeof net);
  return net;
}

// Creates the instance, registers its query and starts its worker: the query
// comes first so that the worker's first pass sends the first question.
template <typename Instance, typename Reply, typename Queries>
DNSServiceErrorType Start(DNSServiceRef* sdRef, Reply callback, void* context, Queries register_queries) {
  try {
    auto instance = std::make_unique<Instance>();
    instance->Callback = callback;
    instance->Context = context;
    register_queries(*instance);
    instance->Start();
    *sdRef = instance.release()->AsRef();
    return kDNSServiceErr_NoError;
  } catch (const std::exception&) {
    return kDNSServiceErr_Unknown;
  }
}

void Query(TmDNS& instance, const std::string& name, std::uint16_t type) {
  engine_query(instance.engine(), name.c_str(), type, mDNSAnswer, &instance);
}

void BrowseAnswer(TmDNSServiceBrowse& b, const Tmdnsda_struct& answer, std::int32_t AddRecord) {
  if (b.Callback == nullptr || answer._type != kTypePTR || answer.rdname == nullptr) return;
  const std::string instance_name = UnescapeLabel(FirstLabel(answer.rdname));
  const std::string regtype = MiddleLabels(answer.rdname);
  const std::string domain = LastLabel(answer.rdname);
  const DNSServiceFlags flags = AddRecord != 0 ? kDNSServiceFlagsAdd : 0;
  b.Callback(b.AsRef(), flags, 0, kDNSServiceErr_NoError, instance_name.c_str(), regtype.c_str(),
             domain.c_str(), b.Context);
}

void QueryRecordAnswer(TmDNSServiceQueryRecord& q, const Tmdnsda_struct& answer) {
  if (q.Callback == nullptr) return;
  std::uint8_t ipv4[4];
  const void* rdata = nullptr;
  std::uint16_t rdlen = 0;
  switch (answer._type) {
    case kTypeA:
      ipv4[0] = static_cast<std::uint8_t>(answer.ip >> 24);
      ipv4[1] = static_cast<std::uint8_t>(answer.ip >> 16);
      ipv4[2] = static_cast<std::uint8_t>(answer.ip >> 8);
      ipv4[3] = static_cast<std::uint8_t>(answer.ip);
      rdata = ipv4;
      rdlen = sizeof ipv4;
      break;
    case kTypeAAAA:
      rdata = answer.ipv6;
      rdlen = sizeof answer.ipv6;
      break;
    case kTypePTR:
      rdata = answer.rdata;
      rdlen = answer.rdata != nullptr ? answer.rdlen : 0;
      break;
    default:
      return;
  }
  q.Callback(q.AsRef(), 0, 0, kDNSServiceErr_NoError, answer.name, answer._type, 0, rdlen, rdata, answer.ttl,
             q.Context);
}

}  // namespace

void TmDNSServiceResolve::OnSrv(const Tmdnsda_struct& answer) {
  if (fPending.OnSrv(answer.name, answer.rdname, answer.srv.port, MonotonicMs())) Deliver();
}

void TmDNSServiceResolve::OnTxt(const Tmdnsda_struct& answer, bool present) {
  if (fPending.OnTxt(answer.rdata, answer.rdlen, present, MonotonicMs())) Deliver();
}

void TmDNSServiceResolve::Deliver() {
  fPending.Delivered();
  if (Callback == nullptr) return;
  const auto& txt = fPending.txt();
  const bool with_txt = fPending.txt_known() && !txt.empty();
  Callback(AsRef(), 0, 0, kDNSServiceErr_NoError, fPending.fullname().c_str(), fPending.host().c_str(),
           ToNetwork16(fPending.port()), with_txt ? static_cast<std::uint16_t>(txt.size()) : 0,
           with_txt ? txt.data() : nullptr, Context);
}

std::int32_t mDNSAnswer(Pmdnsda answer, void* instance, std::int32_t AddRecord) {
  if (answer == nullptr || instance == nullptr) return 0;
  TmDNS* base = static_cast<TmDNS*>(instance);
  if (auto* b = dynamic_cast<TmDNSServiceBrowse*>(base)) {
    BrowseAnswer(*b, *answer, AddRecord);
  } else if (auto* r = dynamic_cast<TmDNSServiceResolve*>(base)) {
    if (answer->_type == kTypeSRV) r->OnSrv(*answer);
    if (answer->_type == kTypeTXT) r->OnTxt(*answer, AddRecord != 0);
  } else if (auto* q = dynamic_cast<TmDNSServiceQueryRecord*>(base)) {
    QueryRecordAnswer(*q, *answer);
  }
  return 0;
}

std::int32_t QUORVEL_DNSSD_API mDNSServiceRefSockFD(DNSServiceRef sdRef) {
  return sdRef != nullptr ? TmDNS::FromRef(sdRef)->socket() : -1;
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceProcessResult(DNSServiceRef sdRef) {
  if (sdRef != nullptr) TmDNS::FromRef(sdRef)->ProcessResults();
  return kDNSServiceErr_NoError;
}

void QUORVEL_DNSSD_API mDNSServiceRefDeallocate(DNSServiceRef sdRef) {
  std::unique_ptr<TmDNS> owned(TmDNS::FromRef(sdRef));
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceRegister(DNSServiceRef*, DNSServiceFlags, std::uint32_t,
                                                          const char*, const char*, const char*, const char*,
                                                          std::uint16_t, std::uint16_t, const void*,
                                                          DNSServiceRegisterReply, void*) {
  return kDNSServiceErr_Unknown;
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags, std::uint32_t,
                                                        const char* regtype, const char* domain,
                                                        DNSServiceBrowseReply callBack, void* context) {
  if (sdRef == nullptr || Empty(regtype)) return kDNSServiceErr_BadParam;
  const std::string full = WithDot(regtype) + WithDot(DomainOrDefault(domain));
  return Start<TmDNSServiceBrowse>(sdRef, callBack, context, [&](TmDNS& m) { Query(m, full, kTypePTR); });
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags, std::uint32_t,
                                                         const char* name, const char* regtype,
                                                         const char* domain, DNSServiceResolveReply callBack,
                                                         void* context) {
  if (sdRef == nullptr || Empty(name) || Empty(regtype)) return kDNSServiceErr_BadParam;
  // The instance name is one label whatever it holds (RFC 6763 section 4.3).
  const std::string full = EscapeLabel(name) + "." + WithDot(regtype) + WithDot(DomainOrDefault(domain));
  return Start<TmDNSServiceResolve>(sdRef, callBack, context, [&](TmDNS& m) {
    Query(m, full, kTypeSRV);
    Query(m, full, kTypeTXT);
  });
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags,
                                                             std::uint32_t, const char* fullname,
                                                             std::uint16_t rrtype, std::uint16_t,
                                                             DNSServiceQueryRecordReply callBack, void* context) {
  if (sdRef == nullptr || Empty(fullname)) return kDNSServiceErr_BadParam;
  const std::string full = WithDot(fullname);
  return Start<TmDNSServiceQueryRecord>(sdRef, callBack, context, [&](TmDNS& m) { Query(m, full, rrtype); });
}

}  // namespace quorvel
