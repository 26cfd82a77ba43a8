#include "startup/dns_sd.h"

#include <memory>

#include "mdnsbackend/mdns_api.h"
#include "platform/dynamic_library.h"

namespace quorvel {

namespace {

// What the slots hold while no back-end is in use.
std::int32_t QUORVEL_DNSSD_API NoSockFD(DNSServiceRef) { return -1; }
DNSServiceErrorType QUORVEL_DNSSD_API NoProcessResult(DNSServiceRef) { return kDNSServiceErr_Unknown; }
void QUORVEL_DNSSD_API NoDeallocate(DNSServiceRef) {}
DNSServiceErrorType QUORVEL_DNSSD_API NoRegister(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                 const char*, const char*, const char*, std::uint16_t,
                                                 std::uint16_t, const void*, DNSServiceRegisterReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API NoBrowse(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                               const char*, DNSServiceBrowseReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API NoResolve(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                const char*, const char*, DNSServiceResolveReply, void*) {
  return kDNSServiceErr_Unknown;
}
DNSServiceErrorType QUORVEL_DNSSD_API NoQueryRecord(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                                    std::uint16_t, std::uint16_t, DNSServiceQueryRecordReply,
                                                    void*) {
  return kDNSServiceErr_Unknown;
}

}  // namespace

DNSServiceRefSockFDProc DNSServiceRefSockFD = NoSockFD;
DNSServiceProcessResultProc DNSServiceProcessResult = NoProcessResult;
DNSServiceRefDeallocateProc DNSServiceRefDeallocate = NoDeallocate;
DNSServiceRegisterProc DNSServiceRegister = NoRegister;
DNSServiceBrowseProc DNSServiceBrowse = NoBrowse;
DNSServiceResolveProc DNSServiceResolve = NoResolve;
DNSServiceQueryRecordProc DNSServiceQueryRecord = NoQueryRecord;

const std::array<const char*, kPlatformLibraryNameCount> kPlatformLibraryNames = {
    "DNSServiceRefSockFD",       "DNSServiceProcessResult",   "DNSServiceRefDeallocate",
    "DNSServiceEnumerateDomains", "DNSServiceRegister",        "DNSServiceAddRecord",
    "DNSServiceUpdateRecord",    "DNSServiceRemoveRecord",    "DNSServiceBrowse",
    "DNSServiceResolve",         "DNSServiceCreateConnection", "DNSServiceRegisterRecord",
    "DNSServiceQueryRecord",     "DNSServiceReconfirmRecord", "DNSServiceConstructFullName",
    "TXTRecordCreate",           "TXTRecordDeallocate",       "TXTRecordSetValue",
    "TXTRecordRemoveValue",      "TXTRecordGetLength",        "TXTRecordGetBytesPtr",
    "TXTRecordContainsKey",      "TXTRecordGetValuePtr",      "TXTRecordGetCount",
    "TXTRecordGetItemAtIndex",
};

namespace {

std::unique_ptr<platform::DynamicLibrary> library;  // the bound platform library, or none
bool builtIn = false;

// Positions in kPlatformLibraryNames of the names that fill a slot.
enum SlotName : std::size_t {
  kSockFD = 0,
  kProcessResult = 1,
  kDeallocate = 2,
  kRegister = 4,
  kBrowse = 8,
  kResolve = 9,
  kQueryRecord = 12,
};

template <typename Proc>
Proc As(void* address) {
  return reinterpret_cast<Proc>(address);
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
  if (library) return 1;
  return builtIn ? 2 : 0;
}

bool BindPlatformLibrary() {
  // Whatever was in use goes first, and its slots with it.
  ReleaseBackEnd();
  platform::PrepareDnsSdLibraryLoad();
  auto candidate = platform::DynamicLibrary::Open(platform::DnsSdLibraryFile());
  if (!candidate) return false;
  std::array<void*, kPlatformLibraryNameCount> found{};
  const bool complete =
      LookUpPlatformLibraryNames([&candidate](const char* name) { return candidate->Symbol(name); }, found);
  // The slots change only once every name is there, so a rejected library
  // leaves no slot pointing into code that is about to be unloaded.
  if (!complete) return false;
  DNSServiceRefSockFD = As<DNSServiceRefSockFDProc>(found[kSockFD]);
  DNSServiceProcessResult = As<DNSServiceProcessResultProc>(found[kProcessResult]);
  DNSServiceRefDeallocate = As<DNSServiceRefDeallocateProc>(found[kDeallocate]);
  DNSServiceRegister = As<DNSServiceRegisterProc>(found[kRegister]);
  DNSServiceBrowse = As<DNSServiceBrowseProc>(found[kBrowse]);
  DNSServiceResolve = As<DNSServiceResolveProc>(found[kResolve]);
  DNSServiceQueryRecord = As<DNSServiceQueryRecordProc>(found[kQueryRecord]);
  library = std::move(candidate);
  return true;
}

bool UseBuiltInBackEnd() {
  DNSServiceRefSockFD = mDNSServiceRefSockFD;
  DNSServiceProcessResult = mDNSServiceProcessResult;
  DNSServiceRefDeallocate = mDNSServiceRefDeallocate;
  DNSServiceRegister = mDNSServiceRegister;
  DNSServiceBrowse = mDNSServiceBrowse;
  DNSServiceResolve = mDNSServiceResolve;
  DNSServiceQueryRecord = mDNSServiceQueryRecord;
  builtIn = true;
  return true;
}

void ReleaseBackEnd() {
  builtIn = false;
  DNSServiceRefSockFD = NoSockFD;
  DNSServiceProcessResult = NoProcessResult;
  DNSServiceRefDeallocate = NoDeallocate;
  DNSServiceRegister = NoRegister;
  DNSServiceBrowse = NoBrowse;
  DNSServiceResolve = NoResolve;
  DNSServiceQueryRecord = NoQueryRecord;
  library.reset();
}

std::uint16_t SelectBackEnd(std::uint16_t mode) {
  if (mode == 0) mode = 1;
  if (mode > 4) {
    ReleaseBackEnd();
    return 0;
  }
  const std::uint16_t current = CurrentBackEnd();
  switch (mode) {
    case 1:  // platform library first
      if (current != 0) return current;
      if (BindPlatformLibrary()) return 1;
      return UseBuiltInBackEnd() ? 2 : 0;
    case 2:  // built-in first
      if (current != 0) return current;
      if (UseBuiltInBackEnd()) return 2;
      return BindPlatformLibrary() ? 1 : 0;
    case 3:  // platform library only
      if (current == 1) return 1;
      if (current == 2) ReleaseBackEnd();
      return BindPlatformLibrary() ? 1 : 0;
    default:  // 4: built-in only
      if (current == 2) return 2;
      if (current == 1) ReleaseBackEnd();
      return UseBuiltInBackEnd() ? 2 : 0;
  }
}

}  // namespace quorvel
