/*
 * Runs a standing PTR query and turns its answers into a list of service types for the owner of a
 * window. The constructor posts the start of the query to the browse loop, where ServiceTypeReply
 * splits each record's name and hands the type to Update. Update edits the list under the lock,
 * raises the changed flag and posts the window message. The owner then reads between LockEntries
 * and UnlockEntries. Destruction releases the query on the loop first, then settles the left-out
 * count, then lets go of the loop.
 */
#include "browse/service_type_browser.h"

#include <algorithm>

#include "browse/browse_loop.h"
#include "browse/worker_limits.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"

namespace quorvel {

namespace {
using dns_name::kMaxLabel;
}  // namespace

tBJBrowse::tBJBrowse(std::uint32_t iface, std::string domain, std::string service, WindowHandle handle,
                     std::uint32_t msg)
    : fDomain(std::move(domain)),
      fInterface(iface),
      fService(std::move(service)),
      fHandle(handle),
      fMessage(msg),
      fLoop(BrowseLoop::Acquire()) {
  // Without a loop the object is still usable: its list stays empty and no message is posted.
  if (!fLoop) return;
  fLoop->Post([this] {
    fQuery = std::make_unique<LoopOperation>(*fLoop, [this](DNSServiceRef* ref, DNSServiceFlags flags) {
      return DNSServiceQueryRecord(ref, flags, fInterface, fService.c_str(), dns::kTypePTR, dns::kClassIN,
                                   &ServiceTypeReply, this);
    });
  });
}

tBJBrowse::~tBJBrowse() {
  // No reply runs once the query is released.
  if (fLoop) fLoop->Run([this] { fQuery.reset(); });
  {
    std::lock_guard<std::recursive_mutex> guard(fCritical);
    // Takes back what this browser added to the count, which is kept outside the object and would
    // otherwise stay too high.
    AddLeftOut(WorkerLimit::kServiceTypes, -static_cast<std::ptrdiff_t>(fLeftOut.size()));
  }
  fLoop.reset();
}

int tBJBrowse::LockEntries() {
  // The lock is still held on return, so Update waits and the indexes stay valid until
  // UnlockEntries. The mutex is recursive so that GetEntry can lock it again on the same thread.
  fCritical.lock();
  return static_cast<int>(fServices.size());
}

std::string tBJBrowse::GetEntry(int index) const {
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  if (index < 0 || static_cast<std::size_t>(index) >= fServices.size()) return {};
  return fServices[static_cast<std::size_t>(index)].type;
}

void tBJBrowse::UnlockEntries() {
  // Cleared while the lock is still held: after the unlock, an Update could slip in first and its
  // change would be wiped out unseen.
  fChanged.store(false);
  fCritical.unlock();
}

void tBJBrowse::Update(const std::string& type, bool present, std::uint32_t iface) {
  std::lock_guard<std::recursive_mutex> guard(fCritical);
  const auto same = [&type](const Entry& entry) { return dns_name::SameName(entry.type, type); };
  const auto it = std::find_if(fServices.begin(), fServices.end(), same);
  if (present && it != fServices.end()) {
    it->heard_on.insert(iface);
  } else if (present) {
    if (fServices.size() < kMaxServiceTypes) {
      fServices.push_back(Entry{type, {iface}});
    } else if (fLeftOut.size() < kMaxLeftOutCounted && fLeftOut.insert(dns_name::FoldedName(type)).second) {
      NoteLimitReached(WorkerLimit::kServiceTypes);
      AddLeftOut(WorkerLimit::kServiceTypes, 1);
    }
  } else if (it != fServices.end()) {
    // Interface 0 means gone everywhere. Otherwise a type heard on 2 and 3 survives losing 2 and
    // is erased once 3 goes too.
    if (iface == 0) it->heard_on.clear();
    it->heard_on.erase(iface);
    if (it->heard_on.empty()) fServices.erase(it);
  } else if (fLeftOut.erase(dns_name::FoldedName(type)) != 0) {
    AddLeftOut(WorkerLimit::kServiceTypes, -1);
  }
  // Posted after every answer, also when the list stayed the same.
  fChanged.store(true);
  PostMessage(fHandle, fMessage, 0, 0);
}

void QUORVEL_DNSSD_API ServiceTypeReply(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                        DNSServiceErrorType, const char*, std::uint16_t, std::uint16_t,
                                        std::uint16_t rdlen, const void* rdata, std::uint32_t, void* context) {
  auto* browse = static_cast<tBJBrowse*>(context);
  std::string type;
  if (rdata != nullptr) {
    if (auto split = SplitServiceTypeName(static_cast<const std::uint8_t*>(rdata), rdlen)) {
      type = std::move(split->type);
    }
  }
  // Every back-end marks a record that is there with the add flag; one that
  // went (a goodbye, RFC 6762 section 10.1, or expiry) comes without it.
  browse->Update(type, (flags & kDNSServiceFlagsAdd) != 0, interfaceIndex);
}

// ---- names ----

std::optional<ServiceTypeName> SplitServiceTypeName(const std::uint8_t* rdata, std::size_t rdlen) {
  if (rdata == nullptr || rdlen == 0) return std::nullopt;
  const std::size_t first = rdata[0];
  // Zero would be the root label, and a compression pointer's first byte is above the limit, so
  // both are refused here.
  if (first < 1 || first > kMaxLabel) return std::nullopt;
  // For "_ipp._tcp.local." first is 4, so the second length byte is at 5; it is 4 as well, so the
  // domain starts at 10. Each offset is checked against rdlen before it is read.
  const std::size_t second_at = 1 + first;
  if (second_at >= rdlen) return std::nullopt;
  const std::size_t second = rdata[second_at];
  if (second < 1 || second > kMaxLabel) return std::nullopt;
  const std::size_t third_at = second_at + 1 + second;
  if (third_at >= rdlen) return std::nullopt;
  auto domain = dns_name::NameToText(rdata + third_at, rdlen - third_at);
  if (!domain) return std::nullopt;
  std::vector<std::uint8_t> type_name(rdata, rdata + third_at);
  // The copied labels stop before the domain, so a root label is added to make them a complete
  // name.
  type_name.push_back(0);
  auto type = dns_name::NameToText(type_name.data(), type_name.size());
  if (!type) return std::nullopt;
  return ServiceTypeName{std::move(*type), std::move(*domain)};
}

}  // namespace quorvel
