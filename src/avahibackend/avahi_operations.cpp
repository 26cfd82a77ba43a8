#include "avahibackend/avahi_operations.h"

#include <climits>
#include <cstring>
#include <exception>
#include <memory>

#include "avahibackend/avahi_api.h"
#include "avahibackend/avahi_connection.h"
#include "avahibackend/avahi_names.h"

namespace quorvel::avahi {

namespace {

constexpr const char* kDefaultDomain = "local";
constexpr std::uint16_t kTypeTXT = 16;
constexpr std::uint16_t kTypeSRV = 33;
constexpr std::uint16_t kClassIN = 1;
// SRV data: priority, weight and port (two bytes each), then the target.
constexpr std::size_t kSrvPortAt = 4;
constexpr std::size_t kSrvTargetAt = 6;
// An index the daemon refuses, for one it cannot hold.
constexpr AvahiIfIndex kNoSuchInterface = -2;

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

std::string DomainOrDefault(const char* domain) { return Empty(domain) ? kDefaultDomain : WithoutDot(domain); }

// Makes the operation; a descriptor the system refuses fails the start.
template <typename Op, typename Reply, typename... Args>
DNSServiceErrorType StartOperation(DNSServiceRef* sdRef, Reply callback, void* context, Args&&... args) {
  std::unique_ptr<Op> op;
  try {
    op = std::make_unique<Op>(std::forward<Args>(args)...);
  } catch (const std::exception&) {
    return kDNSServiceErr_Unknown;
  }
  op->Callback = callback;
  op->Context = context;
  return Operation::Start(op.release(), sdRef);
}

}  // namespace

AvahiIfIndex ToAvahiInterface(std::uint32_t index) {
  if (index == 0) return AVAHI_IF_UNSPEC;
  return index <= static_cast<std::uint32_t>(INT_MAX) ? static_cast<AvahiIfIndex>(index) : kNoSuchInterface;
}

std::uint32_t ToDnsSdInterface(AvahiIfIndex index) { return index < 0 ? 0 : static_cast<std::uint32_t>(index); }

// ---- browse ----

int BrowseOperation::Begin(Connection& connection) { return connection.Watch(key_, this); }

void BrowseOperation::End(Connection& connection) { connection.Unwatch(key_, this); }

void BrowseOperation::OnItem(const Browser&, const BrowsedItem& item, bool present) {
  Queue([this, name = item.name, regtype = WithDot(item.type), domain = WithDot(item.domain),
         interface = ToDnsSdInterface(item.interface), present] {
    if (Callback == nullptr) return;
    Callback(AsRef(), present ? kDNSServiceFlagsAdd : 0, interface, kDNSServiceErr_NoError, name.c_str(),
             regtype.c_str(), domain.c_str(), Context);
  });
}

// ---- record query ----

int QueryOperation::Begin(Connection& connection) { return connection.Watch(key_, this); }

void QueryOperation::End(Connection& connection) { connection.Unwatch(key_, this); }

void QueryOperation::OnItem(const Browser&, const BrowsedItem& item, bool present) {
  Queue([this, name = WithDot(item.name), rrtype = item.rrtype, rrclass = item.rrclass, rdata = item.rdata,
         interface = ToDnsSdInterface(item.interface), present] {
    if (Callback == nullptr) return;
    Callback(AsRef(), present ? kDNSServiceFlagsAdd : 0, interface, kDNSServiceErr_NoError, name.c_str(), rrtype,
             rrclass, static_cast<std::uint16_t>(rdata.size()), rdata.data(), present ? kPresentTtl : 0,
             Context);
  });
}

// ---- resolve ----

ResolveOperation::ResolveOperation(AvahiIfIndex interface, std::string fullname)
    : fullname_(std::move(fullname)),
      srv_{BrowserKey::Kind::kRecord, interface, WithoutDot(fullname_), "", kClassIN, kTypeSRV},
      txt_{BrowserKey::Kind::kRecord, interface, WithoutDot(fullname_), "", kClassIN, kTypeTXT} {}

int ResolveOperation::Begin(Connection& connection) {
  connection_ = &connection;
  const int error = connection.Watch(srv_, this);
  return error != AVAHI_OK ? error : connection.Watch(txt_, this);
}

void ResolveOperation::End(Connection& connection) {
  connection.StopTimer(grace_);
  connection.Unwatch(srv_, this);
  connection.Unwatch(txt_, this);
  connection_ = nullptr;
}

void ResolveOperation::OnItem(const Browser& from, const BrowsedItem& item, bool present) {
  if (!present || delivered_) return;
  if (from.key().rrtype == kTypeSRV && !have_srv_) {
    std::size_t used = 0;
    if (item.rdata.size() <= kSrvTargetAt) return;
    const auto target = WireNameToText(item.rdata.data() + kSrvTargetAt, item.rdata.size() - kSrvTargetAt, used);
    if (!target) return;
    host_ = *target;
    std::memcpy(&port_network_order_, item.rdata.data() + kSrvPortAt, sizeof port_network_order_);
    interface_ = ToDnsSdInterface(item.interface);
    have_srv_ = true;
    if (!have_txt_) grace_ = connection_->StartTimer(kTxtGraceMs, &OnGrace, this);
  } else if (from.key().rrtype == kTypeTXT && !have_txt_) {
    txt_data_ = item.rdata;
    have_txt_ = true;
  }
  if (have_srv_ && have_txt_) Deliver();
}

void ResolveOperation::OnGrace(AvahiTimeout*, void* self) {
  auto* op = static_cast<ResolveOperation*>(self);
  op->connection_->StopTimer(op->grace_);
  if (!op->delivered_) op->Deliver();
}

void ResolveOperation::Deliver() {
  delivered_ = true;
  Queue([this, host = host_, port = port_network_order_, txt = txt_data_, interface = interface_] {
    if (Callback == nullptr) return;
    Callback(AsRef(), 0, interface, kDNSServiceErr_NoError, fullname_.c_str(), host.c_str(), port,
             static_cast<std::uint16_t>(txt.size()), txt.empty() ? nullptr : txt.data(), Context);
  });
}

}  // namespace quorvel::avahi

namespace quorvel {

using namespace quorvel::avahi;

bool LoadAvahiBackEnd() { return LoadClientLibrary(); }

void UnloadAvahiBackEnd() { UnloadClientLibrary(); }

bool AvahiDaemonAnswers() { return ClientLibraryLoaded() && Connection::DaemonAnswers(); }

std::int32_t QUORVEL_DNSSD_API AvahiServiceRefSockFD(DNSServiceRef sdRef) {
  return sdRef != nullptr ? Operation::FromRef(sdRef)->socket() : -1;
}

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceProcessResult(DNSServiceRef sdRef) {
  if (sdRef != nullptr) Operation::FromRef(sdRef)->ProcessResults();
  return kDNSServiceErr_NoError;
}

void QUORVEL_DNSSD_API AvahiServiceRefDeallocate(DNSServiceRef sdRef) {
  Operation::Release(Operation::FromRef(sdRef));
}

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags,
                                                         std::uint32_t interfaceIndex, const char* regtype,
                                                         const char* domain, DNSServiceBrowseReply callBack,
                                                         void* context) {
  if (sdRef == nullptr || Empty(regtype)) return kDNSServiceErr_BadParam;
  BrowserKey key{BrowserKey::Kind::kService, ToAvahiInterface(interfaceIndex), WithoutDot(regtype),
                 DomainOrDefault(domain)};
  return StartOperation<BrowseOperation>(sdRef, callBack, context, std::move(key));
}

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags,
                                                          std::uint32_t interfaceIndex, const char* name,
                                                          const char* regtype, const char* domain,
                                                          DNSServiceResolveReply callBack, void* context) {
  if (sdRef == nullptr || Empty(name) || Empty(regtype)) return kDNSServiceErr_BadParam;
  return StartOperation<ResolveOperation>(sdRef, callBack, context, ToAvahiInterface(interfaceIndex),
                                          ServiceInstanceName(name, regtype, DomainOrDefault(domain)));
}

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags,
                                                              std::uint32_t interfaceIndex, const char* fullname,
                                                              std::uint16_t rrtype, std::uint16_t rrclass,
                                                              DNSServiceQueryRecordReply callBack, void* context) {
  if (sdRef == nullptr || Empty(fullname)) return kDNSServiceErr_BadParam;
  BrowserKey key{BrowserKey::Kind::kRecord, ToAvahiInterface(interfaceIndex), WithoutDot(fullname), "", rrclass,
                 rrtype};
  return StartOperation<QueryOperation>(sdRef, callBack, context, std::move(key));
}

}  // namespace quorvel
