#include "browse/instance_enumerator.h"

#include <algorithm>

#include "browse/browse_loop.h"
#include "browse/reply_text.h"
#include "browse/service_resolver.h"
#include "browse/worker_limits.h"
#include "dnswire/dns_name.h"

namespace quorvel {

namespace {

bool IsIPv6(const HostAddress& address) { return address.text.find(':') != std::string::npos; }

}  // namespace

std::vector<std::uint32_t> HeardOn(const HostAddress& address) {
  // Index 0 ("any") names no link, so it is left out of the list.
  std::vector<std::uint32_t> links;
  for (const std::uint32_t index : address.interfaces) {
    if (index != 0) links.push_back(index);
  }
  if (links.empty() && address.interface_index != 0) links.push_back(address.interface_index);
  return links;
}

// ---- tBJService ----

tBJService::tBJService(tBJEnum* parent, std::string name, std::string service, std::string domain, std::uint32_t iface,
                       bjAddressType addr_type)
    : ResolvedInstance(std::move(name), std::move(service), std::move(domain), iface, addr_type),
      fHostRecord(std::make_unique<tHostRecord>()),
      fParent(parent) {}

tBJService::~tBJService() {
  fResolver.reset();  // no reply of its operations runs after this
  AddLeftOut(WorkerLimit::kAddressesPerInstance, -static_cast<std::ptrdiff_t>(fAddressesLeftOut));
}

void tBJService::Resolved(const std::string& host, std::uint16_t port, const std::string& text) {
  bool was_visible = false;
  {
    std::lock_guard<std::recursive_mutex> guard(fParent->fCritical);
    tHostRecord& rec = *fHostRecord;
    rec.LastHeard = std::chrono::system_clock::now();
    if (rec.Host == host && rec.Port == port && rec.Text == text) return;
    was_visible = fParent->Visible(rec);
    // A new host has addresses of its own: the resolver asks for them anew.
    if (!dns_name::SameName(rec.Host, host)) {
      rec.Addresses.clear();
      rec.haveV4 = rec.haveV6 = false;
    }
    rec.Host = host;
    rec.Port = port;
    rec.Text = text;
    // Unseen until it has an address: resolving alone changes no list.
    if (was_visible || fParent->Visible(rec)) fParent->fChanged.store(true);
  }
  fParent->PushChange(*this, was_visible);
}

namespace {
// An address is the same whatever the case of its hex digits.
std::vector<HostAddress>::iterator FindAddress(std::vector<HostAddress>& addresses, const std::string& addr) {
  return std::find_if(addresses.begin(), addresses.end(),
                      [&](const HostAddress& known) { return dns_name::SameName(known.text, addr); });
}
}  // namespace

void tBJService::AddAddress(const std::string& addr, bool is_v6, std::uint32_t iface) {
  bool was_visible = false;
  {
    std::lock_guard<std::recursive_mutex> guard(fParent->fCritical);
    tHostRecord& rec = *fHostRecord;
    rec.LastHeard = std::chrono::system_clock::now();
    auto& addresses = rec.Addresses;
    const auto known = FindAddress(addresses, addr);
    was_visible = fParent->Visible(rec);
    if (known != addresses.end()) {
      // The same address over another link: one address, heard on both.
      if (std::find(known->interfaces.begin(), known->interfaces.end(), iface) != known->interfaces.end()) return;
      known->interfaces.push_back(iface);
    } else {
      // The limit counts addresses, not the links they are heard on.
      if (addresses.size() >= kMaxAddressesPerInstance) {
        NoteLimitReached(WorkerLimit::kAddressesPerInstance);
        ++fAddressesLeftOut;
        AddLeftOut(WorkerLimit::kAddressesPerInstance, 1);
        return;
      }
      (is_v6 ? rec.haveV6 : rec.haveV4) = true;
      addresses.push_back(HostAddress{addr, iface, {iface}});
    }
    fParent->fChanged.store(true);
  }
  fParent->PushChange(*this, was_visible);
}

void tBJService::RemoveAddress(const std::string& addr, std::uint32_t iface) {
  bool was_visible = false;
  {
    std::lock_guard<std::recursive_mutex> guard(fParent->fCritical);
    tHostRecord& rec = *fHostRecord;
    rec.LastHeard = std::chrono::system_clock::now();
    auto& addresses = rec.Addresses;
    const auto known = FindAddress(addresses, addr);
    if (known == addresses.end() ||
        std::find(known->interfaces.begin(), known->interfaces.end(), iface) == known->interfaces.end()) {
      // One of those the limit left out, most likely.
      if (known == addresses.end() && fAddressesLeftOut > 0) {
        --fAddressesLeftOut;
        AddLeftOut(WorkerLimit::kAddressesPerInstance, -1);
      }
      return;
    }
    was_visible = fParent->Visible(rec);
    std::erase(known->interfaces, iface);
    if (known->interfaces.empty()) {
      addresses.erase(known);
    } else {
      known->interface_index = known->interfaces.front();
    }
    rec.haveV6 = std::any_of(addresses.begin(), addresses.end(), IsIPv6);
    rec.haveV4 = !std::all_of(addresses.begin(), addresses.end(), IsIPv6);
    fParent->fChanged.store(true);
  }
  fParent->PushChange(*this, was_visible);
}

// ---- tBJEnum ----

tBJEnum::tBJEnum(std::uint32_t iface, std::string domain, std::string service, bjAddressType addr_type,
                 WindowHandle handle, std::uint32_t msg)
    : fDomain(std::move(domain)),
      fInterface(iface),
      fService(std::move(service)),
      fAddressType(addr_type),
      fHandle(handle),
      fMessage(msg) {
  Start();
}

tBJEnum::tBJEnum(std::uint32_t iface, std::string domain, std::string service, bjAddressType addr_type,
                 TcbEnumAdd add_callback, TcbEnumRemove remove_callback)
    : fDomain(std::move(domain)),
      fInterface(iface),
      fService(std::move(service)),
      fAddressType(addr_type),
      fAddCallback(std::move(add_callback)),
      fRemoveCallback(std::move(remove_callback)) {
  Start();
}

void tBJEnum::Start() {
  fLoop = BrowseLoop::Acquire();
  if (!fLoop) return;
  fLoop->Post([this] {
    if (fStopRequested.load()) return;
    fBrowse = std::make_unique<LoopOperation>(*fLoop, [this](DNSServiceRef* ref, DNSServiceFlags flags) {
      return DNSServiceBrowse(ref, flags, fInterface, fService.c_str(), fDomain.c_str(), &InstanceBrowseReply, this);
    });
  });
}

void tBJEnum::RequestStop() {
  if (fStopRequested.exchange(true) || !fLoop) return;
  fLoop->Post([this] { TearDown(); });
}

tBJEnum::~tBJEnum() {
  RequestStop();
  if (fLoop) fLoop->Run([] {});  // the tear-down posted before has run
  fLoop.reset();
}

void tBJEnum::TearDown() {
  fBrowse.reset();
  std::vector<std::unique_ptr<tBJService>> instances;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    instances.swap(fServices);
    AddLeftOut(WorkerLimit::kInstancesPerType, -static_cast<std::ptrdiff_t>(fLeftOut.size()));
    fLeftOut.clear();
  }
  instances.clear();  // each releases its resolve and address queries
}

int tBJEnum::LockEntries() {
  fCritical.lock();
  return static_cast<int>(fServices.size());
}

void tBJEnum::UnlockEntries() {
  fChanged.store(false);
  fCritical.unlock();
}

bool tBJEnum::Wanted(const tHostRecord& rec) const {
  return (fAddressType != bjIPV4 || rec.haveV4) && (fAddressType != bjIPV6 || rec.haveV6);
}

bool tBJEnum::Visible(const tHostRecord& rec) const {
  return !rec.Host.empty() && (rec.haveV4 || rec.haveV6) && Wanted(rec);
}

std::string tBJEnum::GetEntry(int index, std::string& host, std::vector<HostAddress>& addresses, std::uint16_t& port,
                              std::string& text) const {
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  addresses.clear();
  if (index < 0 || static_cast<std::size_t>(index) >= fServices.size()) return {};
  const tBJService& instance = *fServices[static_cast<std::size_t>(index)];
  const tHostRecord& rec = *instance.fHostRecord;
  if (!Visible(rec)) return {};
  host = rec.Host;
  addresses = rec.Addresses;
  port = rec.Port;
  text = rec.Text;
  return instance.fName;
}

std::chrono::system_clock::time_point tBJEnum::LastHeard(int index) const {
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  if (index < 0 || static_cast<std::size_t>(index) >= fServices.size()) return {};
  return fServices[static_cast<std::size_t>(index)]->fHostRecord->LastHeard;
}

void tBJEnum::Post() {
  if (fHandle != nullptr && fMessage != 0) PostMessage(fHandle, fMessage, 0, 0);
}

void tBJEnum::PushAdd(const tBJService& instance) {
  if (fAddCallback) {
    // Copies taken under the lock; the callback runs outside it.
    std::string host;
    std::vector<HostAddress> addresses;
    std::uint16_t port = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(fCritical);
      host = instance.fHostRecord->Host;
      addresses = instance.fHostRecord->Addresses;
      port = instance.fHostRecord->Port;
    }
    fAddCallback(this, instance.fName, host, addresses, port);
  }
  Post();
}

void tBJEnum::PushChange(const tBJService& instance, bool was_visible) {
  bool visible = false;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    visible = Visible(*instance.fHostRecord);
  }
  if (visible) {
    PushAdd(instance);
  } else if (was_visible) {
    // With no wanted address left, or no SRV record, the instance is gone
    // from the owner's view until they come back.
    PushRemove(instance.fName);
  }
}

void tBJEnum::PushRemove(const std::string& friendly_name) {
  if (fRemoveCallback) fRemoveCallback(this, friendly_name);
  Post();
}

void tBJEnum::Browsed(DNSServiceFlags flags, std::uint32_t iface, const char* name, const char* type,
                      const char* domain) {
  // The instance name is one label and keeps a final dot of its own: only
  // the type and domain are names in text form.
  const std::string instance_name = name;
  const std::string service_type = StripTrailingDot(type);
  // One instance per name, whatever its case and whichever interfaces
  // report it (RFC 6762 section 16): it is resolved on every interface the
  // enumerator browses, and collects the addresses heard on each.
  if (flags & kDNSServiceFlagsAdd) return Add(instance_name, service_type, StripTrailingDot(domain), iface);
  std::size_t index = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    const auto same = [&](const auto& s) { return dns_name::SameName(s->fName, instance_name); };
    index = static_cast<std::size_t>(std::find_if(fServices.begin(), fServices.end(), same) - fServices.begin());
    if (index == fServices.size()) {
      // A name the limit left out went away.
      if (fLeftOut.erase(dns_name::FoldedName(instance_name)) != 0) AddLeftOut(WorkerLimit::kInstancesPerType, -1);
      return;
    }
    if (!dns_name::SameName(fServices[index]->fService, service_type)) return;
  }
  Gone(index, iface);
}

void tBJEnum::Add(const std::string& instance_name, const std::string& service_type, const std::string& domain,
                  std::uint32_t iface) {
  tBJService* added = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    const auto same = [&](const auto& s) { return dns_name::SameName(s->fName, instance_name); };
    const auto it = std::find_if(fServices.begin(), fServices.end(), same);
    if (it != fServices.end()) {
      (*it)->fHeardOn.insert(iface);
      (*it)->fHostRecord->LastHeard = std::chrono::system_clock::now();
      return;
    }
    if (fServices.size() >= kMaxInstancesPerType) {
      if (fLeftOut.size() < kMaxLeftOutCounted && fLeftOut.insert(dns_name::FoldedName(instance_name)).second) {
        NoteLimitReached(WorkerLimit::kInstancesPerType);
        AddLeftOut(WorkerLimit::kInstancesPerType, 1);
      }
      return;
    }
    fServices.push_back(
        std::make_unique<tBJService>(this, instance_name, service_type, domain, fInterface, fAddressType));
    added = fServices.back().get();
    added->fHeardOn.insert(iface);
    added->fHostRecord->LastHeard = std::chrono::system_clock::now();
  }
  // Outside the lock: its resolve may answer from what the back-end knows.
  added->fResolver = std::make_unique<tServiceResolver>(*fLoop, *added);
}

void tBJEnum::Gone(std::size_t index, std::uint32_t iface) {
  std::unique_ptr<tBJService> removed;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    // Gone from one interface; it leaves when no interface reports it.
    auto& heard_on = fServices[index]->fHeardOn;
    if (iface == 0) heard_on.clear();
    heard_on.erase(iface);
    if (!heard_on.empty()) return;
    removed = std::move(fServices[index]);
    fServices.erase(fServices.begin() + static_cast<std::ptrdiff_t>(index));
    fChanged.store(true);
  }
  PushRemove(removed->fName);
  removed.reset();  // releases its resolve and address queries
}

void QUORVEL_DNSSD_API InstanceBrowseReply(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                           DNSServiceErrorType errorCode, const char* serviceName, const char* regtype,
                                           const char* replyDomain, void* context) {
  if (errorCode != kDNSServiceErr_NoError) return;  // no instance named
  auto* enumerator = static_cast<tBJEnum*>(context);
  enumerator->Browsed(flags, interfaceIndex, serviceName != nullptr ? serviceName : "",
                      regtype != nullptr ? regtype : "", replyDomain != nullptr ? replyDomain : "");
}

}  // namespace quorvel
