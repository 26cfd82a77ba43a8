#include "startup/dns_sd.h"

#include <memory>
#include <string>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "mdnsbackend/mdns_api.h"
#include "platform/dynamic_library.h"
#include "startup/avahi_binding.h"

namespace quorvel {

namespace {

// What the slots hold while no back-end is in use.
std::int32_t QUORVEL_DNSSD_API NoSockFD(DNSServiceRef) { return -1; }
DNSServiceErrorType QUORVEL_DNSSD_API NoProcessResult(DNSServiceRef) { return kDNSServiceErr_Unknown; }
void QUORVEL_DNSSD_API NoDeallocate(DNSServiceRef) {}
DNSServiceErrorType QUORVEL_DNSSD_API NoCreateConnection(DNSServiceRef*) { return kDNSServiceErr_Unknown; }
DNSServiceErrorType QUORVEL_DNSSD_API NoRegister(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                 const char*, const char*, const char*, std::uint16_t, std::uint16_t,
                                                 const void*, DNSServiceRegisterReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API NoBrowse(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*, const char*,
                                               DNSServiceBrowseReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API NoResolve(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                const char*, const char*, DNSServiceResolveReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API NoQueryRecord(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                    std::uint16_t, std::uint16_t, DNSServiceQueryRecordReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API NoEnumerateDomains(DNSServiceRef*, DNSServiceFlags, std::uint32_t,
                                                         DNSServiceDomainEnumReply, void*) {
  return kDNSServiceErr_Unknown;
}

constexpr DNSServiceSlots kNoSlots = {NoSockFD,  NoProcessResult, NoDeallocate,       NoRegister,        NoBrowse,
                                      NoResolve, NoQueryRecord,   NoCreateConnection, NoEnumerateDomains};
constexpr DNSServiceSlots kBuiltInSlots = {
    mDNSServiceRefSockFD,   mDNSServiceProcessResult,    mDNSServiceRefDeallocate,
    mDNSServiceRegister,    mDNSServiceBrowse,           mDNSServiceResolve,
    mDNSServiceQueryRecord, mDNSServiceCreateConnection, mDNSServiceEnumerateDomains};

}  // namespace

DNSServiceRefSockFDProc DNSServiceRefSockFD = NoSockFD;
DNSServiceProcessResultProc DNSServiceProcessResult = NoProcessResult;
DNSServiceRefDeallocateProc DNSServiceRefDeallocate = NoDeallocate;
DNSServiceCreateConnectionProc DNSServiceCreateConnection = NoCreateConnection;
DNSServiceRegisterProc DNSServiceRegister = NoRegister;
DNSServiceBrowseProc DNSServiceBrowse = NoBrowse;
DNSServiceResolveProc DNSServiceResolve = NoResolve;
DNSServiceQueryRecordProc DNSServiceQueryRecord = NoQueryRecord;
DNSServiceEnumerateDomainsProc DNSServiceEnumerateDomains = NoEnumerateDomains;

const std::array<const char*, kPlatformLibraryNameCount> kPlatformLibraryNames = {
    "DNSServiceRefSockFD",     "DNSServiceProcessResult",   "DNSServiceRefDeallocate",     "DNSServiceEnumerateDomains",
    "DNSServiceRegister",      "DNSServiceAddRecord",       "DNSServiceUpdateRecord",      "DNSServiceRemoveRecord",
    "DNSServiceBrowse",        "DNSServiceResolve",         "DNSServiceCreateConnection",  "DNSServiceRegisterRecord",
    "DNSServiceQueryRecord",   "DNSServiceReconfirmRecord", "DNSServiceConstructFullName", "TXTRecordCreate",
    "TXTRecordDeallocate",     "TXTRecordSetValue",         "TXTRecordRemoveValue",        "TXTRecordGetLength",
    "TXTRecordGetBytesPtr",    "TXTRecordContainsKey",      "TXTRecordGetValuePtr",        "TXTRecordGetCount",
    "TXTRecordGetItemAtIndex",
};

namespace {

std::unique_ptr<platform::DynamicLibrary> library;  // the bound libdns_sd, or none
bool avahiClient = false;                           // avahi's client library fills the slots
bool builtIn = false;
bool answers = false;  // the bound platform library's service answered

// Avahi's compatibility libdns_sd is built on its client library.
constexpr const char* kAvahiClientSoname = "libavahi-client.so.3";

// Positions in kPlatformLibraryNames of the names that fill a slot.
enum SlotName : std::size_t {
  kSockFD = 0,
  kProcessResult = 1,
  kDeallocate = 2,
  kEnumerateDomains = 3,
  kRegister = 4,
  kBrowse = 8,
  kResolve = 9,
  kCreateConnection = 10,
  kQueryRecord = 12,
};

template <typename Proc>
Proc As(void* address) {
  return reinterpret_cast<Proc>(address);
}

void Install(const DNSServiceSlots& slots) {
  DNSServiceRefSockFD = slots.refSockFD;
  DNSServiceProcessResult = slots.processResult;
  DNSServiceRefDeallocate = slots.refDeallocate;
  DNSServiceRegister = slots.registerService;
  DNSServiceBrowse = slots.browse;
  DNSServiceResolve = slots.resolve;
  DNSServiceQueryRecord = slots.queryRecord;
  DNSServiceCreateConnection = slots.createConnection;
  // A back-end without it (a test's) leaves the stub that fails.
  DNSServiceEnumerateDomains = slots.enumerateDomains != nullptr ? slots.enumerateDomains : NoEnumerateDomains;
}

void QUORVEL_DNSSD_API IgnoreBrowseReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                         const char*, const char*, const char*, void*) {}

// Whether the bound libdns_sd's service starts an operation: with the
// library there but its daemon not running, every start fails.
bool DnsSdServiceAnswers() {
  DNSServiceRef probe = nullptr;
  // What the service is asked, to learn whether it answers: the meta-query.
  const std::string type = dns_name::WithoutDot(dns::kServicesMetaQueryFront);
  if (DNSServiceBrowse(&probe, 0, 0, type.c_str(), "", &IgnoreBrowseReply, nullptr) != kDNSServiceErr_NoError) {
    return false;
  }
  DNSServiceRefDeallocate(probe);
  return true;
}

// Binds a libdns_sd by the 25 names and asks its service. Avahi's
// compatibility library is refused when asked: it opens one bus connection
// per operation, which the bus allows 256 of per user.
bool BindDnsSdLibrary(const std::string& file, bool refuseAvahiCompatibility) {
  auto candidate = platform::DynamicLibrary::Open(file);
  if (!candidate) return false;
  if (refuseAvahiCompatibility && candidate->Needs(kAvahiClientSoname)) return false;
  std::array<void*, kPlatformLibraryNameCount> found{};
  const bool complete =
      LookUpPlatformLibraryNames([&candidate](const char* name) { return candidate->Symbol(name); }, found);
  // The slots change only once every name is there, so a rejected library
  // leaves no slot pointing into code that is about to be unloaded.
  if (!complete) return false;
  Install({As<DNSServiceRefSockFDProc>(found[kSockFD]), As<DNSServiceProcessResultProc>(found[kProcessResult]),
           As<DNSServiceRefDeallocateProc>(found[kDeallocate]), As<DNSServiceRegisterProc>(found[kRegister]),
           As<DNSServiceBrowseProc>(found[kBrowse]), As<DNSServiceResolveProc>(found[kResolve]),
           As<DNSServiceQueryRecordProc>(found[kQueryRecord]),
           As<DNSServiceCreateConnectionProc>(found[kCreateConnection]),
           As<DNSServiceEnumerateDomainsProc>(found[kEnumerateDomains])});
  library = std::move(candidate);
  answers = DnsSdServiceAnswers();
  return true;
}

void UseAvahiClient(bool daemonAnswers) {
  Install(AvahiClientSlots());
  avahiClient = true;
  answers = daemonAnswers;
}

}  // namespace

bool LookUpPlatformLibraryNames(const std::function<void*(const char*)>& lookUp,
                                std::array<void*, kPlatformLibraryNameCount>& found) {
  found.fill(nullptr);
  // Once a name is missing the library is rejected; the rest are not looked at.
  for (std::size_t i = 0; i < kPlatformLibraryNameCount; ++i) {
    found[i] = lookUp(kPlatformLibraryNames[i]);
    if (found[i] == nullptr) return false;
  }
  return true;
}

std::uint16_t CurrentBackEnd() {
  if (library || avahiClient) return kPlatformLibrary;
  return builtIn ? kBuiltInStack : kNoBackEnd;
}

bool PlatformLibraryAnswers() { return CurrentBackEnd() == kPlatformLibrary && answers; }

bool BackEndAway() { return avahiClient && AvahiClientDaemonAway(); }

bool BindPlatformLibrary() {
  // Whatever was in use goes first, and its slots with it.
  ReleaseBackEnd();
  platform::PrepareDnsSdLibraryLoad();
  if (platform::DnsSdLibraryChosen()) return BindDnsSdLibrary(platform::DnsSdLibraryFile(), false);
  const bool client = LoadAvahiClientLibrary();
  if (client && AvahiClientDaemonAnswers()) {
    UseAvahiClient(true);
    return true;
  }
  const bool bound = BindDnsSdLibrary(platform::DnsSdLibraryFile(), client);
  if (bound && (answers || !client)) {
    if (client) UnloadAvahiClientLibrary();
    return true;
  }
  if (!client) return false;
  // Nothing answers: the client library stays, so the notice names its daemon.
  UseAvahiClient(false);
  library.reset();
  return true;
}

bool UseBuiltInBackEnd() {
  Install(kBuiltInSlots);
  builtIn = true;
  return true;
}

void ReleaseBackEnd() {
  builtIn = false;
  avahiClient = false;
  answers = false;
  Install(kNoSlots);
  library.reset();
  UnloadAvahiClientLibrary();
}

namespace {

// Modes 0 to 2 take a platform library whose service does not answer for
// one that is not there: the built-in stack lists the network instead.
bool BindAnsweringPlatformLibrary() {
  if (BindPlatformLibrary() && PlatformLibraryAnswers()) return true;
  ReleaseBackEnd();
  return false;
}

}  // namespace

std::uint16_t SelectBackEnd(std::uint16_t mode) {
  if (mode == kModeDefault) mode = kModePlatformLibraryFirst;
  if (mode >= kModeNoBackEnd) {
    ReleaseBackEnd();
    return kNoBackEnd;
  }
  const std::uint16_t current = CurrentBackEnd();
  switch (mode) {
    case kModePlatformLibraryFirst:
      if (current != kNoBackEnd) return current;
      if (BindAnsweringPlatformLibrary()) return kPlatformLibrary;
      return UseBuiltInBackEnd() ? kBuiltInStack : kNoBackEnd;
    case kModeBuiltInFirst:
      if (current != kNoBackEnd) return current;
      if (UseBuiltInBackEnd()) return kBuiltInStack;
      return BindAnsweringPlatformLibrary() ? kPlatformLibrary : kNoBackEnd;
    case kModePlatformLibraryOnly:
      if (current == kPlatformLibrary) return kPlatformLibrary;
      if (current == kBuiltInStack) ReleaseBackEnd();
      return BindPlatformLibrary() ? kPlatformLibrary : kNoBackEnd;
    default:  // kModeBuiltInOnly
      if (current == kBuiltInStack) return kBuiltInStack;
      if (current == kPlatformLibrary) ReleaseBackEnd();
      return UseBuiltInBackEnd() ? kBuiltInStack : kNoBackEnd;
  }
}

}  // namespace quorvel
