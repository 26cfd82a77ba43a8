/*
 * Carries out browse, resolve and record query on the daemon's objects, and holds the Avahi* entry
 * points of the DNS-SD interface. An entry point checks its arguments, brings names to the form
 * without the final dot and calls StartOperation, which builds the operation and hands it to
 * Operation::Start. Browse and query then watch a browser found by its key, while a resolve owns a
 * resolver of its own, which it frees, parks and retries. Daemon callbacks copy their data into
 * queued calls, and the caller's callback runs from those.
 */
#include "avahibackend/avahi_operations.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>

#include "avahibackend/avahi_api.h"
#include "avahibackend/avahi_connection.h"
#include "avahibackend/avahi_names.h"
#include "dnssd/start_failure.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "platform/debug_output.h"

namespace quorvel::avahi {

namespace {

// The longest TXT record: its length is 16 bits.
constexpr std::size_t kMaxTxt = 65535;
// An index the daemon refuses, for one it cannot hold.
constexpr AvahiIfIndex kNoSuchInterface = -2;
// The longest pause before a resolve the daemon gave up on is asked again.
constexpr int kLongestRetryS = 3600;

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// A null or empty domain means the default one; other names just lose their final dot, so both
// spellings give the same text.
std::string DomainOrDefault(const char* domain) {
  return dns_name::WithoutDot(Empty(domain) ? dns::kDefaultDomain : domain);
}

// The TXT record's data as the daemon's list holds it.
std::vector<std::uint8_t> TxtData(AvahiStringList* txt) {
  // Each string takes one length byte and its own bytes: "a=1" and "bc" need 4 + 3 = 7.
  std::size_t size = 0;
  for (const AvahiStringList* s = txt; s != nullptr; s = s->next) size += 1 + s->size;
  if (size == 0) return {};
  // The buffer is capped because the reply carries the length in 16 bits; the resize then cuts it
  // to the bytes that were written.
  std::vector<std::uint8_t> data(std::min(size, kMaxTxt));
  data.resize(Avahi().avahi_string_list_serialize(txt, data.data(), data.size()));
  return data;
}

// Makes the operation; a descriptor the system refuses fails the start.
template <typename Op, typename Reply, typename... Args>
DNSServiceErrorType StartOperation(DNSServiceRef* sdRef, DNSServiceFlags flags, Reply callback, void* context,
                                   Args&&... args) {
  QueuedOperation* connection = nullptr;
  if (!JoinsConnection(sdRef, flags, connection)) return kDNSServiceErr_BadParam;
  std::unique_ptr<Op> op;
  try {
    op = std::make_unique<Op>(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    return StartFailed("an operation of avahi's client library", e);
  }
  // Set while no other thread knows the operation: Start puts it on the connection, whose loop
  // thread may queue replies from then on.
  op->Callback = callback;
  op->Context = context;
  return Operation::Start(op.release(), connection, sdRef);
}

}  // namespace

// 0 becomes AVAHI_IF_UNSPEC and 3 stays 3. An index above INT_MAX must not simply be cast:
// 0xFFFFFFFF would turn into -1, which is AVAHI_IF_UNSPEC, and widen the request to all
// interfaces.
AvahiIfIndex ToAvahiInterface(std::uint32_t index) {
  if (index == 0) return AVAHI_IF_UNSPEC;
  return index <= static_cast<std::uint32_t>(INT_MAX) ? static_cast<AvahiIfIndex>(index) : kNoSuchInterface;
}

// Negative values, AVAHI_IF_UNSPEC among them, become 0, the interface's way to name no particular
// index.
std::uint32_t ToDnsSdInterface(AvahiIfIndex index) { return index < 0 ? 0 : static_cast<std::uint32_t>(index); }

int WatchOperation::Begin(Connection& connection) { return connection.Watch(key_, this); }

void WatchOperation::End(Connection& connection) { connection.Unwatch(key_, this); }

// ---- browse ----

void BrowseOperation::OnItem(const Browser&, const BrowsedItem& item, bool present) {
  // The names are copied by value, since the item belongs to the browser and the call runs later
  // on another thread.
  Queue([this, name = item.name, regtype = dns_name::WithDot(item.type), domain = dns_name::WithDot(item.domain),
         interface = ToDnsSdInterface(item.interface), present] {
    if (Callback == nullptr) return;
    Callback(AsRef(), present ? kDNSServiceFlagsAdd : 0, interface, kDNSServiceErr_NoError, name.c_str(),
             regtype.c_str(), domain.c_str(), Context);
  });
}

// ---- record query ----

void QueryOperation::OnItem(const Browser&, const BrowsedItem& item, bool present) {
  Queue([this, name = dns_name::WithDot(item.name), rrtype = item.rrtype, rrclass = item.rrclass, rdata = item.rdata,
         interface = ToDnsSdInterface(item.interface), present] {
    if (Callback == nullptr) return;
    // Add or remove shows twice, in the flags and in the TTL; the record's data goes along with a
    // removal too, so the caller can tell which record of the name went.
    Callback(AsRef(), present ? kDNSServiceFlagsAdd : 0, interface, kDNSServiceErr_NoError, name.c_str(), rrtype,
             rrclass, static_cast<std::uint16_t>(rdata.size()), rdata.data(), present ? kPresentTtl : 0, Context);
  });
}

// ---- resolve ----

ResolveOperation::ResolveOperation(AvahiIfIndex interface, std::string name, std::string type, std::string domain)
    : interface_(interface),
      name_(std::move(name)),
      type_(std::move(type)),
      domain_(std::move(domain)),
      fullname_(ServiceInstanceName(name_, type_, domain_)) {}

int ResolveOperation::Begin(Connection& connection) {
  connection_ = &connection;
  // While the daemon is away it is asked when the daemon is back.
  return connection.client() != nullptr ? connection.Make(this) : AVAHI_OK;
}

// Needs resolver_ to be null, as a resolver still held here would be overwritten and leak. The
// name goes in as the plain label, not as the escaped fullname_, which serves the replies.
int ResolveOperation::MakeObject(AvahiClient* client) {
  resolver_ = Avahi().avahi_service_resolver_new(client, interface_, AVAHI_PROTO_UNSPEC, name_.c_str(), type_.c_str(),
                                                 domain_.c_str(), AVAHI_PROTO_UNSPEC, AVAHI_LOOKUP_NO_ADDRESS,
                                                 &OnResolved, this);
  return resolver_ != nullptr ? AVAHI_OK : Avahi().avahi_client_errno(client);
}

// Does nothing without a resolver, so ObjectFreed is called once per resolver freed here. Park
// differs in that it keeps the connection's count as it is.
void ResolveOperation::Free() {
  if (resolver_ == nullptr) return;
  Avahi().avahi_service_resolver_free(resolver_);
  resolver_ = nullptr;
  if (connection_ != nullptr) connection_->ObjectFreed();
}

void ResolveOperation::Park() {
  // The connection makes another object in its place; no ObjectFreed.
  if (resolver_ != nullptr) Avahi().avahi_service_resolver_free(resolver_);
  resolver_ = nullptr;
}

// The timer goes first, since OnRetry would use this operation and its connection_. Free comes
// before connection_ is cleared because it reports to the connection.
void ResolveOperation::End(Connection& connection) {
  connection.StopTimer(retry_);
  connection.Unmake(this);
  Free();
  connection_ = nullptr;
}

void ResolveOperation::OnConnectionLost() {
  // The resolver died with the client; it is given back before the client goes.
  Free();
  // OnClientState makes a new resolver only when no retry is pending, so the old pause must not
  // outlive the client.
  if (connection_ != nullptr) connection_->StopTimer(retry_);
}

void ResolveOperation::OnClientState(int state) {
  // A pending retry is left to run its course; making the resolver here as well would cut its
  // pause short.
  if (state == AVAHI_CLIENT_S_RUNNING && resolver_ == nullptr && retry_ == nullptr && connection_ != nullptr) {
    connection_->Unmake(this);  // it may wait already
    connection_->Make(this);
  }
}

void ResolveOperation::OnRetry(AvahiTimeout*, void* self) {
  auto* op = static_cast<ResolveOperation*>(self);
  // The timer has done its work; it is stopped before Make, so that a later failure starts from a
  // clean retry_.
  op->connection_->StopTimer(op->retry_);
  if (op->connection_->client() == nullptr) return;  // made when the daemon is back
  if (op->connection_->Make(op) != AVAHI_OK) platform::OutputDebugString("avahi: cannot resolve " + op->fullname_);
}

void ResolveOperation::OnResolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
                                  AvahiResolverEvent event, const char*, const char*, const char*, const char* host,
                                  const AvahiAddress*, std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                                  void* self) {
  auto* op = static_cast<ResolveOperation*>(self);
  if (event != AVAHI_RESOLVER_FOUND) {
    // The service's records are gone, or never came in the daemon's time.
    if (op->delivered_) {
      // Cleared at once, so repeated failures report the loss a single time, and a service that
      // was never resolved reports none.
      op->delivered_ = false;
      op->Queue([op] {
        if (op->Callback == nullptr) return;
        op->Callback(op->AsRef(), 0, 0, kDNSServiceErr_NoSuchRecord, op->fullname_.c_str(), "", 0, 0, nullptr,
                     op->Context);
      });
    }
    // Asked again after a pause that doubles, up to an hour (RFC 6762
    // section 5.2): a flood of instances that never answer stays quiet.
    op->connection_->Unmake(op);
    op->Free();
    // With failures_ at 0 the pause is 1 s, at 3 it is 8 s, and from 11 on it stays at 2048 s.
    // Bounding the exponent also keeps the shift within an int however long the failures go on.
    const int pause_s = 1 << std::min<std::uint32_t>(op->failures_++, 11);
    op->retry_ = op->connection_->StartTimer(std::min(pause_s, kLongestRetryS) * 1000, &OnRetry, op);
    return;
  }
  // An answer ends the row of failures, so the next one waits 1 s again.
  op->failures_ = 0;
  op->delivered_ = true;
  // The host and the TXT list belong to the client library and last only for this callback, so
  // both are copied now. The daemon's port is in host order and the DNS-SD reply wants network
  // order: 631 is sent as the bytes 02 77.
  op->Queue([op, host = dns_name::WithDot(host != nullptr ? host : ""), port = dns::ToNetwork16(port),
             txt = TxtData(txt), interface = ToDnsSdInterface(interface)] {
    if (op->Callback == nullptr) return;
    op->Callback(op->AsRef(), 0, interface, kDNSServiceErr_NoError, op->fullname_.c_str(), host.c_str(), port,
                 static_cast<std::uint16_t>(txt.size()), txt.empty() ? nullptr : txt.data(), op->Context);
  });
  // Every change of the service's data comes as another FOUND while it
  // lives; last, since the connection may park it at once.
  op->connection_->Reclaimable(op);
}

}  // namespace quorvel::avahi

namespace quorvel {

using namespace quorvel::avahi;

bool LoadAvahiBackEnd() { return LoadClientLibrary(); }

void UnloadAvahiBackEnd() { UnloadClientLibrary(); }

// The library is tested first, so the connection is not asked anything while the client library is
// not loaded. AvahiDaemonAway keeps the same order, and both answer false in that case.
bool AvahiDaemonAnswers() { return ClientLibraryLoaded() && Connection::DaemonAnswers(); }

bool AvahiDaemonAway() { return ClientLibraryLoaded() && Connection::Away(); }

std::int32_t QUORVEL_DNSSD_API AvahiServiceRefSockFD(DNSServiceRef sdRef) { return QueuedServiceRefSockFD(sdRef); }

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceProcessResult(DNSServiceRef sdRef) {
  return QueuedServiceProcessResult(sdRef);
}

void QUORVEL_DNSSD_API AvahiServiceRefDeallocate(DNSServiceRef sdRef) { QueuedServiceRefDeallocate(sdRef); }

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceCreateConnection(DNSServiceRef* sdRef) {
  return QueuedOperation::CreateConnection(sdRef);
}

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                         std::uint32_t interfaceIndex, const char* regtype,
                                                         const char* domain, DNSServiceBrowseReply callBack,
                                                         void* context) {
  if (sdRef == nullptr || Empty(regtype)) return kDNSServiceErr_BadParam;
  // The key decides which browser is shared, so the type and domain are normalized first:
  // "_ipp._tcp." and "_ipp._tcp" must not lead to two browsers.
  BrowserKey key{BrowserKey::Kind::kService, ToAvahiInterface(interfaceIndex), dns_name::WithoutDot(regtype),
                 DomainOrDefault(domain)};
  return StartOperation<BrowseOperation>(sdRef, flags, callBack, context, std::move(key));
}

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                          std::uint32_t interfaceIndex, const char* name,
                                                          const char* regtype, const char* domain,
                                                          DNSServiceResolveReply callBack, void* context) {
  // The name and type are required, while a missing domain falls back to the default in
  // DomainOrDefault.
  if (sdRef == nullptr || Empty(name) || Empty(regtype)) return kDNSServiceErr_BadParam;
  return StartOperation<ResolveOperation>(sdRef, flags, callBack, context, ToAvahiInterface(interfaceIndex),
                                          std::string(name), dns_name::WithoutDot(regtype), DomainOrDefault(domain));
}

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                              std::uint32_t interfaceIndex, const char* fullname,
                                                              std::uint16_t rrtype, std::uint16_t rrclass,
                                                              DNSServiceQueryRecordReply callBack, void* context) {
  if (sdRef == nullptr || Empty(fullname)) return kDNSServiceErr_BadParam;
  // The full name fills the key's first text and the domain stays empty. The class goes before the
  // type here, the reverse of the parameters; both are 16 bits wide, so the compiler would not
  // notice a swap.
  BrowserKey key{
      BrowserKey::Kind::kRecord, ToAvahiInterface(interfaceIndex), dns_name::WithoutDot(fullname), "", rrclass, rrtype};
  return StartOperation<QueryOperation>(sdRef, flags, callBack, context, std::move(key));
}

}  // namespace quorvel
