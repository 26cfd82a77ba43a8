#include "browse/bjenum.h"

#include <algorithm>

#include "browse/ascii_case.h"
#include "browse/event_pump.h"
#include "browse/operation_failure.h"
#include "browse/service_resolver.h"

namespace quorvel {

std::string StripTrailingDot(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

// ---- tBJService ----

tBJService::tBJService(tBJEnum* parent, std::string name, std::string service, std::string domain,
                       std::uint32_t iface, bjAddressType addr_type)
    : fHostRecord(std::make_unique<tHostRecord>()),
      fName(std::move(name)),
      fService(std::move(service)),
      fDomain(std::move(domain)),
      fInterface(iface),
      fAddressType(addr_type),
      fParent(parent) {
  fThread = std::make_unique<tServiceResolveThread>(this);
  fThread->Start();
}

tBJService::~tBJService() {
  RequestStop();
  fThread->Wait();
  fThread.reset();
}

void tBJService::RequestStop() {
  fParent.store(nullptr);  // from here on the instance reports nothing
  fThread->RequestStop();
}

void tBJService::AddAddress(const std::string& addr, bool is_v6) {
  tBJEnum* const parent = fParent.load();
  // Without a parent the instance is being destroyed and nobody reads it
  // again; a late address is dropped rather than written without a lock.
  if (parent == nullptr) return;
  bool added = false;
  {
    std::lock_guard<std::recursive_mutex> guard(parent->fCritical);
    auto& addresses = fHostRecord->Addresses;
    const auto same = [&addr](const std::string& known) { return EqualsIgnoreAsciiCase(known, addr); };
    if (std::none_of(addresses.begin(), addresses.end(), same)) {
      (is_v6 ? fHostRecord->haveV6 : fHostRecord->haveV4).store(true);
      addresses.push_back(addr);
      parent->fChanged.store(true);
      added = true;
    }
  }
  if (added) parent->PushAdd(fName, *fHostRecord);
}

// ---- tServiceEnumThread ----

tServiceEnumThread::tServiceEnumThread(tBJEnum* owner, std::uint32_t interface_index)
    : fBJEnum(owner), fInterfaceIndex(interface_index) {}

tServiceEnumThread::~tServiceEnumThread() { Stop(); }

void tServiceEnumThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void tServiceEnumThread::Stop() {
  fRunning.store(false);
  if (thread_.joinable()) thread_.join();
}

void tServiceEnumThread::Execute() {
  try {
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType started = DNSServiceBrowse(&ref, 0, fInterfaceIndex, fBJEnum->fService.c_str(),
                                                         fBJEnum->fDomain.c_str(), &InstanceBrowseReply, fBJEnum);
    if (started != kDNSServiceErr_NoError) {
      ReportOperationFailure(started);
      fRunning.store(false);
      return;
    }
    PumpEvents(ref, fRunning);
    fRunning.store(false);
    DNSServiceRefDeallocate(ref);
  } catch (...) {
  }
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
  fThread = std::make_unique<tServiceEnumThread>(this, fInterface);
  fThread->Start();
}

tBJEnum::~tBJEnum() {
  fThread->Stop();  // no browse reply arrives after this
  fThread.reset();
  std::vector<std::unique_ptr<tBJService>> instances;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    instances.swap(fServices);
  }
  // Every resolver is asked to stop before any is waited for, so dropping a
  // type with hundreds of instances costs one pump pass, not one per instance.
  for (auto& instance : instances) instance->RequestStop();
  instances.clear();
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
  return (fAddressType != bjIPV4 || rec.haveV4.load()) && (fAddressType != bjIPV6 || rec.haveV6.load());
}

std::string tBJEnum::GetEntry(int index, std::string& host, std::vector<std::string>& addresses,
                              std::uint16_t& port, std::string& text) const {
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  addresses.clear();
  if (index < 0 || static_cast<std::size_t>(index) >= fServices.size()) return {};
  const tBJService& instance = *fServices[static_cast<std::size_t>(index)];
  const tHostRecord& rec = *instance.fHostRecord;
  if (!rec.haveV4.load() && !rec.haveV6.load()) return {};
  if (!Wanted(rec)) return {};
  host = rec.Host;
  addresses = rec.Addresses;
  port = rec.Port;
  text = rec.Text;
  return instance.fName;
}

void tBJEnum::Post() {
  if (fHandle != nullptr && fMessage != 0) PostMessage(fHandle, fMessage, 0, 0);
}

void tBJEnum::PushAdd(const std::string& friendly_name, const tHostRecord& rec) {
  if (!Wanted(rec)) return;
  if (fAddCallback) {
    // A copy taken under the lock: another reply may append meanwhile.
    std::vector<std::string> addresses;
    {
      std::lock_guard<std::recursive_mutex> guard(fCritical);
      addresses = rec.Addresses;
    }
    fAddCallback(this, friendly_name, rec.Host, addresses, rec.Port);
  }
  Post();
}

void tBJEnum::PushRemove(const std::string& friendly_name) {
  if (fRemoveCallback) fRemoveCallback(this, friendly_name);
  Post();
}

void tBJEnum::Browsed(DNSServiceFlags flags, std::uint32_t iface, const char* name, const char* type,
                      const char* domain) {
  const std::string instance_name = StripTrailingDot(name);
  const std::string service_type = StripTrailingDot(type);
  std::unique_ptr<tBJService> removed;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    if (flags & kDNSServiceFlagsAdd) {
      const auto same = [&](const auto& s) { return s->fName == instance_name; };
      if (std::none_of(fServices.begin(), fServices.end(), same)) {
        fServices.push_back(std::make_unique<tBJService>(this, instance_name, service_type,
                                                         StripTrailingDot(domain), iface, fAddressType));
      }
    } else {
      const auto same = [&](const auto& s) { return s->fService == service_type && s->fName == instance_name; };
      const auto it = std::find_if(fServices.begin(), fServices.end(), same);
      if (it != fServices.end()) {
        fChanged.store(true);
        PushRemove((*it)->fName);
        (*it)->RequestStop();
        removed = std::move(*it);
        fServices.erase(it);
      }
    }
  }
  removed.reset();  // waits for its resolver, which may want our lock
}

void QUORVEL_DNSSD_API InstanceBrowseReply(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                           DNSServiceErrorType, const char* serviceName, const char* regtype,
                                           const char* replyDomain, void* context) {
  auto* enumerator = static_cast<tBJEnum*>(context);
  enumerator->Browsed(flags, interfaceIndex, serviceName != nullptr ? serviceName : "",
                      regtype != nullptr ? regtype : "", replyDomain != nullptr ? replyDomain : "");
}

}  // namespace quorvel
