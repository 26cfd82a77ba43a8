#include "browse/bjenum.h"

#include <algorithm>
#include <system_error>

#include "browse/ascii_case.h"
#include "browse/event_pump.h"
#include "browse/operation_retry.h"
#include "browse/service_resolver.h"
#include "browse/worker_limits.h"
#include "browse/worker_thread.h"

namespace quorvel {

namespace {

// How often an enumerator tries again the resolvers the system refused.
constexpr std::uint32_t kRetryWaitingMs = 2000;

bool IsIPv6(const HostAddress& address) { return address.text.find(':') != std::string::npos; }

}  // namespace

std::string StripTrailingDot(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

// ---- tBJService ----

tBJService::tBJService(tBJEnum* parent, std::string name, std::string service, std::string domain,
                       std::uint32_t iface, bjAddressType addr_type, ResolverTurns::Wake line_wake)
    : fHostRecord(std::make_unique<tHostRecord>()),
      fName(std::move(name)),
      fService(std::move(service)),
      fDomain(std::move(domain)),
      fInterface(iface),
      fAddressType(addr_type),
      fParent(parent),
      fPlace(ResolverTurns::Process().Enter(std::move(line_wake))) {
  TryStart();
}

tBJService::~tBJService() {
  RequestStop();
  if (fThread) fThread->Wait();
  fThread.reset();
}

bool tBJService::TryStart() {
  if (fStarted && !fYielded.load()) return true;
  if (fStarted) {
    fThread.reset();  // it has ended; its descriptor goes with it
    fStarted = false;
    fYielded.store(false);
  }
  if (!fPlace.Take()) return false;
  try {
    if (!fThread) fThread = std::make_unique<tServiceResolveThread>(this);
    fStarted = fThread->Start();
  } catch (const std::system_error&) {
    // The thread's stop handle needs a descriptor.
    NoteLimitReached(WorkerLimit::kDescriptors);
  }
  if (!fStarted) fPlace.Return();
  return fStarted;
}

void tBJService::RequestStop() {
  fParent.store(nullptr);  // from here on the instance reports nothing
  if (fThread) fThread->RequestStop();
}

void tBJService::AddAddress(const std::string& addr, bool is_v6, std::uint32_t iface) {
  tBJEnum* const parent = fParent.load();
  // Without a parent the instance is being destroyed and nobody reads it
  // again; a late address is dropped rather than written without a lock.
  if (parent == nullptr) return;
  bool added = false;
  {
    std::lock_guard<std::recursive_mutex> guard(parent->fCritical);
    fHostRecord->LastHeard = std::chrono::system_clock::now();
    auto& addresses = fHostRecord->Addresses;
    const auto same = [&](const HostAddress& known) {
      return known.interface_index == iface && EqualsIgnoreAsciiCase(known.text, addr);
    };
    if (std::none_of(addresses.begin(), addresses.end(), same)) {
      if (addresses.size() >= kMaxAddressesPerInstance) {
        NoteLimitReached(WorkerLimit::kAddressesPerInstance);
        return;
      }
      (is_v6 ? fHostRecord->haveV6 : fHostRecord->haveV4).store(true);
      addresses.push_back(HostAddress{addr, iface});
      parent->fChanged.store(true);
      added = true;
    }
  }
  if (added) parent->PushAdd(fName, *fHostRecord);
}

void tBJService::RemoveAddress(const std::string& addr, std::uint32_t iface) {
  tBJEnum* const parent = fParent.load();
  if (parent == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> guard(parent->fCritical);
    fHostRecord->LastHeard = std::chrono::system_clock::now();
    auto& addresses = fHostRecord->Addresses;
    const auto same = [&](const HostAddress& known) {
      return known.interface_index == iface && EqualsIgnoreAsciiCase(known.text, addr);
    };
    const auto before = addresses.size();
    std::erase_if(addresses, same);
    if (addresses.size() == before) return;
    fHostRecord->haveV6.store(std::any_of(addresses.begin(), addresses.end(), IsIPv6));
    fHostRecord->haveV4.store(!std::all_of(addresses.begin(), addresses.end(), IsIPv6));
    parent->fChanged.store(true);
  }
  parent->PushChange(fName, *fHostRecord);
}

// ---- tServiceEnumThread ----

tServiceEnumThread::tServiceEnumThread(tBJEnum* owner, std::uint32_t interface_index)
    : fBJEnum(owner), fInterfaceIndex(interface_index) {}

tServiceEnumThread::~tServiceEnumThread() { Stop(); }

bool tServiceEnumThread::Start() { return StartWorkerThread(thread_, "instance enumerator of " + fBJEnum->fService, [this] { Execute(); }); }

void tServiceEnumThread::Stop() {
  fStop.Request();
  if (thread_.joinable()) thread_.join();
}

// The browse, asked again while the back-end refuses it; null when it never
// will or a stop was requested.
DNSServiceRef tServiceEnumThread::StartBrowse() {
  DNSServiceRef ref = nullptr;
  const bool started = StartOperationWithRetry(fStop, [&] {
    return DNSServiceBrowse(&ref, 0, fInterfaceIndex, fBJEnum->fService.c_str(), fBJEnum->fDomain.c_str(),
                            &InstanceBrowseReply, fBJEnum);
  });
  return started ? ref : nullptr;
}

void tServiceEnumThread::Execute() {
  fBJEnum->fRunningThread = this;
  DNSServiceRef ref = StartBrowse();
  if (ref == nullptr) {
    fRunning.store(false);
    return;
  }
  // Between pumps: the instances waiting for a turn, or refused by the
  // system, get another chance; a turn given back nudges the pump.
  do {
    PumpEventsTimed(ref, fRunning, fBJEnum->HasWaiting() ? kRetryWaitingMs : 0, fStop.Handle());
    if (fStop.Requested()) break;
    fStop.TakeNudges();
    fBJEnum->StartWaiting();
  } while (fStop.Rearm());
  fRunning.store(false);
  DNSServiceRefDeallocate(ref);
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
  fThread = StartWorker<tServiceEnumThread>(this, fInterface);
}

void tBJEnum::RequestStop() {
  if (fThread) fThread->RequestStop();
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  for (auto& instance : fServices) instance->RequestStop();
}

tBJEnum::~tBJEnum() {
  if (fThread) fThread->Stop();  // no browse reply arrives after this
  std::vector<std::unique_ptr<tBJService>> instances;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    instances.swap(fServices);
  }
  // Every resolver is asked to stop before any is waited for; each wakes at
  // once, so dropping a type with hundreds of instances is quick.
  for (auto& instance : instances) instance->RequestStop();
  instances.clear();
  // Only now: until its instances left the line, the line may wake it.
  fThread.reset();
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

std::string tBJEnum::GetEntry(int index, std::string& host, std::vector<HostAddress>& addresses,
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

std::chrono::system_clock::time_point tBJEnum::LastHeard(int index) const {
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  if (index < 0 || static_cast<std::size_t>(index) >= fServices.size()) return {};
  return fServices[static_cast<std::size_t>(index)]->fHostRecord->LastHeard;
}

void tBJEnum::Post() {
  if (fHandle != nullptr && fMessage != 0) PostMessage(fHandle, fMessage, 0, 0);
}

void tBJEnum::PushAdd(const std::string& friendly_name, const tHostRecord& rec) {
  if (!Wanted(rec)) return;
  if (fAddCallback) {
    // A copy taken under the lock: another reply may append meanwhile.
    std::vector<HostAddress> addresses;
    {
      std::lock_guard<std::recursive_mutex> guard(fCritical);
      addresses = rec.Addresses;
    }
    fAddCallback(this, friendly_name, rec.Host, addresses, rec.Port);
  }
  Post();
}

void tBJEnum::PushChange(const std::string& friendly_name, const tHostRecord& rec) {
  // With no wanted address left the instance is gone from the owner's view.
  if (Wanted(rec) && (rec.haveV4.load() || rec.haveV6.load())) {
    PushAdd(friendly_name, rec);
    return;
  }
  PushRemove(friendly_name);
}

void tBJEnum::PushRemove(const std::string& friendly_name) {
  if (fRemoveCallback) fRemoveCallback(this, friendly_name);
  Post();
}

bool tBJEnum::HasWaiting() const {
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  return std::any_of(fServices.begin(), fServices.end(), [](const auto& s) { return !s->Started() || s->Yielded(); });
}

bool tBJEnum::StartWaiting() {
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  bool all = true;
  for (auto& instance : fServices) {
    if (!instance->TryStart()) all = false;
  }
  return all;
}

void tBJEnum::Browsed(DNSServiceFlags flags, std::uint32_t iface, const char* name, const char* type,
                      const char* domain) {
  // The instance name is one label and keeps a final dot of its own: only
  // the type and domain are names in text form.
  const std::string instance_name = name;
  const std::string service_type = StripTrailingDot(type);
  std::unique_ptr<tBJService> removed;
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    // One instance per name, whichever interfaces report it: it is resolved
    // on every interface the enumerator browses, and collects the
    // addresses heard on each.
    const auto same = [&](const auto& s) { return s->fName == instance_name; };
    const auto it = std::find_if(fServices.begin(), fServices.end(), same);
    if (flags & kDNSServiceFlagsAdd) {
      if (it != fServices.end()) {
        (*it)->fHeardOn.insert(iface);
        (*it)->fHostRecord->LastHeard = std::chrono::system_clock::now();
      } else if (fServices.size() >= kMaxInstancesPerType) {
        NoteLimitReached(WorkerLimit::kInstancesPerType);
      } else {
        WorkerStop* const nudge = fRunningThread != nullptr ? &fRunningThread->fStop : nullptr;
        fServices.push_back(std::make_unique<tBJService>(this, instance_name, service_type, StripTrailingDot(domain),
                                                         fInterface, fAddressType, [nudge] {
                                                           if (nudge != nullptr) nudge->Nudge();
                                                         }));
        fServices.back()->fHeardOn.insert(iface);
        // Waiting: the pump ends so that the thread tries again later.
        if (!fServices.back()->Started() && fRunningThread != nullptr) fRunningThread->Wake();
      }
    } else if (it != fServices.end() && (*it)->fService == service_type) {
      // Gone from one interface; it leaves when no interface reports it.
      auto& heard_on = (*it)->fHeardOn;
      if (iface == 0) heard_on.clear();
      heard_on.erase(iface);
      if (heard_on.empty()) {
        fChanged.store(true);
        PushRemove((*it)->fName);
        (*it)->RequestStop();
        removed = std::move(*it);
        fServices.erase(it);
        // Resources freed: a waiting resolver may start now.
        if (fRunningThread != nullptr && HasWaiting()) fRunningThread->Wake();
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
