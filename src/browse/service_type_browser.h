// The service-type browser: one continuous query for the PTR records of a
// meta-query name (normally "_services._dns-sd._udp.local"), on the process's
// browse loop; every answer names one service type. The list lives under the
// browser's lock; the owner reads it with LockEntries/GetEntry/UnlockEntries
// after each posted message.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/window_message.h"
#include "startup/dns_sd.h"

namespace quorvel {

class BrowseLoop;
class LoopOperation;

class tBJBrowse {
 public:
  tBJBrowse(std::uint32_t iface, std::string domain, std::string service, WindowHandle handle, std::uint32_t msg);
  virtual ~tBJBrowse();
  tBJBrowse(const tBJBrowse&) = delete;
  tBJBrowse& operator=(const tBJBrowse&) = delete;

  bool Changed() const { return fChanged.load(); }
  // Enters the lock and returns the number of entries; pair with UnlockEntries.
  int LockEntries();
  // The entry at index, or the empty text past the end. Only between the two.
  std::string GetEntry(int index) const;
  // Clears Changed, then leaves the lock.
  void UnlockEntries();

  const std::string fDomain;
  const std::uint32_t fInterface;
  const std::string fService;

 private:
  friend void QUORVEL_DNSSD_API ServiceTypeReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                                 const char*, std::uint16_t, std::uint16_t, std::uint16_t, const void*,
                                                 std::uint32_t, void*);
  // A type that came or went on one interface; it leaves the list when no
  // interface reports it any more. On the loop thread.
  void Update(const std::string& type, bool present, std::uint32_t iface);

  const WindowHandle fHandle;
  const std::uint32_t fMessage;
  mutable std::recursive_mutex fCritical;
  struct Entry {
    std::string type;
    std::set<std::uint32_t> heard_on;
  };
  std::vector<Entry> fServices;
  std::atomic<bool> fChanged{false};
  // Names refused for the types limit, to count what is left out (bounded).
  std::set<std::string> fLeftOut;
  std::shared_ptr<BrowseLoop> fLoop;      // null when the system refused it
  std::unique_ptr<LoopOperation> fQuery;  // the loop thread's alone
};

// The record-query reply of the browser; its context is the tBJBrowse.
void QUORVEL_DNSSD_API ServiceTypeReply(DNSServiceRef sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                        DNSServiceErrorType errorCode, const char* fullname, std::uint16_t rrtype,
                                        std::uint16_t rrclass, std::uint16_t rdlen, const void* rdata,
                                        std::uint32_t ttl, void* context);

struct ServiceTypeName {
  std::string type;    // the first two labels, e.g. "_ipp._tcp."
  std::string domain;  // the rest, e.g. "local."
};

// Splits a PTR target in uncompressed wire form; nothing when it has fewer
// than three labels, a label over 63 bytes, or runs past rdlen.
std::optional<ServiceTypeName> SplitServiceTypeName(const std::uint8_t* rdata, std::size_t rdlen);

}  // namespace quorvel
