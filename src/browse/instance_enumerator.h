// The instance enumerator: a browse for one service type on the process's
// browse loop, one tBJService per instance name it reports, each resolved and
// followed by a resolver of its own on the same loop (service_resolver.h).
// Changes reach the owner as posted messages or through two callbacks.
//
// Every reply runs on the loop thread. The enumerator's fCritical guards the
// instance list, fChanged and every host record; the loop thread writes them
// under it, the owner reads them under it between LockEntries and
// UnlockEntries.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "browse/resolved_instance.h"
#include "platform/window_message.h"
#include "startup/dns_sd.h"

namespace quorvel {

class tBJEnum;
class tServiceResolver;
class BrowseLoop;
class LoopOperation;

// One address of an instance, and the interfaces it is heard on: an address
// heard over two links is one address (interface_index is the first of
// `interfaces`; 0 and none: the back-end did not say).
struct HostAddress {
  std::string text;
  std::uint32_t interface_index = 0;
  std::vector<std::uint32_t> interfaces;
  bool operator==(const HostAddress&) const = default;
};

// Every interface the address is heard on, the first first; none when the
// back-end did not say.
std::vector<std::uint32_t> HeardOn(const HostAddress& address);

using TcbEnumAdd = std::function<void(tBJEnum* enumerator, const std::string& service_name, const std::string& hostname,
                                      const std::vector<HostAddress>& addresses, std::uint16_t port)>;
using TcbEnumRemove = std::function<void(tBJEnum* enumerator, const std::string& service_name)>;

class tHostRecord {
 public:
  virtual ~tHostRecord() = default;

  std::string Host;                    // without the trailing dot; empty while unresolved
  std::vector<HostAddress> Addresses;  // in order of arrival, each text once
  std::uint16_t Port = 0;              // host byte order
  std::string Text;                    // the TXT record's bytes as the resolve gave them
  // When the back-end last reported anything of the instance (found again on
  // an interface, a new SRV or TXT record, an address that came, went or was
  // reported again). Back-ends report changes, not every repeat of a record
  // they already hold.
  std::chrono::system_clock::time_point LastHeard{};
  bool haveV4 = false;
  bool haveV6 = false;
};

class tBJService : public ResolvedInstance {
 public:
  tBJService(tBJEnum* parent, std::string name, std::string service, std::string domain, std::uint32_t iface,
             bjAddressType addr_type);
  ~tBJService() override;

  // The resolver's side, on the loop thread; at most kMaxAddressesPerInstance
  // addresses are kept.
  void Resolved(const std::string& host, std::uint16_t port, const std::string& text) override;
  void AddAddress(const std::string& addr, bool is_v6, std::uint32_t iface) override;
  void RemoveAddress(const std::string& addr, std::uint32_t iface) override;

  // Under the enumerator's lock.
  const std::unique_ptr<tHostRecord> fHostRecord;

 private:
  friend class tBJEnum;
  tBJEnum* const fParent;
  // The interfaces whose browse reports the instance: it leaves when the
  // last of them says it went. The loop thread's alone.
  std::set<std::uint32_t> fHeardOn;
  std::unique_ptr<tServiceResolver> fResolver;  // the loop thread's alone
  std::size_t fAddressesLeftOut = 0;            // refused for the limit, under the lock
};

class tBJEnum {
 public:
  // Reports changes by posting msg to handle (both must be set to post).
  tBJEnum(std::uint32_t iface, std::string domain, std::string service, bjAddressType addr_type, WindowHandle handle,
          std::uint32_t msg);
  // Reports changes through the callbacks (either may be empty), on the loop thread.
  tBJEnum(std::uint32_t iface, std::string domain, std::string service, bjAddressType addr_type,
          TcbEnumAdd add_callback, TcbEnumRemove remove_callback);
  virtual ~tBJEnum();
  tBJEnum(const tBJEnum&) = delete;
  tBJEnum& operator=(const tBJEnum&) = delete;

  bool Changed() const { return fChanged.load(); }
  // Asks the browse and every resolver to stop, without waiting; the
  // destructor waits. An owner that drops many enumerators asks them all
  // first, so that stopping any number takes one short wait.
  void RequestStop();
  // Enters the lock; the number of instances, resolved or not.
  int LockEntries();
  // Clears Changed, then leaves the lock.
  void UnlockEntries();
  // The instance name, or the empty text for an index past the end or an
  // instance without an address of a wanted family (host, port and text are
  // then left as they were). Only between LockEntries and UnlockEntries.
  std::string GetEntry(int index, std::string& host, std::vector<HostAddress>& addresses, std::uint16_t& port,
                       std::string& text) const;
  // When the entry at `index` was last heard of (tHostRecord::LastHeard); the
  // clock's epoch for an index past the end. Only between LockEntries and
  // UnlockEntries.
  std::chrono::system_clock::time_point LastHeard(int index) const;

  const std::string fDomain;
  const std::uint32_t fInterface;
  const std::string fService;
  const bjAddressType fAddressType;

 private:
  friend class tBJService;
  friend void QUORVEL_DNSSD_API InstanceBrowseReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                                    const char*, const char*, const char*, void*);
  void Start();
  // On the loop thread: what the owner hears of an instance.
  bool Wanted(const tHostRecord& rec) const;
  bool Visible(const tHostRecord& rec) const;
  void Post();
  // The instance is listed with these values now (added or changed).
  void PushAdd(const tBJService& instance);
  // The instance is not listed any more.
  void PushRemove(const std::string& friendly_name);
  // Tells the owner what became of an instance that was or is now visible.
  void PushChange(const tBJService& instance, bool was_visible);
  void Browsed(DNSServiceFlags flags, std::uint32_t iface, const char* name, const char* type, const char* domain);
  void Add(const std::string& instance_name, const std::string& service_type, const std::string& domain,
           std::uint32_t iface);
  void Gone(std::size_t index, std::uint32_t iface);
  // Drops the browse and every resolver: no reply runs after this.
  void TearDown();

  mutable std::recursive_mutex fCritical;
  std::vector<std::unique_ptr<tBJService>> fServices;
  // Instance names (lower-cased) refused for the instances limit, bounded.
  std::set<std::string> fLeftOut;
  const WindowHandle fHandle = nullptr;
  const std::uint32_t fMessage = 0;
  std::atomic<bool> fChanged{false};
  const TcbEnumAdd fAddCallback;
  const TcbEnumRemove fRemoveCallback;
  std::shared_ptr<BrowseLoop> fLoop;       // null when the system refused it
  std::unique_ptr<LoopOperation> fBrowse;  // the loop thread's alone
  std::atomic<bool> fStopRequested{false};
};

// The browse reply of the enumerator; its context is the tBJEnum.
void QUORVEL_DNSSD_API InstanceBrowseReply(DNSServiceRef sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                           DNSServiceErrorType errorCode, const char* serviceName, const char* regtype,
                                           const char* replyDomain, void* context);

}  // namespace quorvel
