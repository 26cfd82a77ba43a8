// The instance enumerator: a browse for one service type on a thread of its
// own, one tBJService per instance name it reports, each resolving itself on
// a thread of its own (service_resolver.h). Changes reach the owner as posted
// messages or through two callbacks.
//
// Locking: the enumerator's fCritical guards the instance list, fChanged and
// every host record's Addresses/haveV4/haveV6. Host, Port and Text are written
// by the resolve reply alone, before the first address is added under the lock.
// An instance is never destroyed while fCritical is held: its resolver may be
// waiting for that lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browse/resolver_turns.h"
#include "browse/worker_stop.h"
#include "platform/window_message.h"
#include "startup/dns_sd.h"

namespace quorvel {

enum bjAddressType : std::uint8_t { bjIPV4 = 0, bjIPV6 = 1, bjIPBoth = 2 };

class tBJEnum;
class tServiceResolveThread;

// One address of an instance, and the interface it was heard on (0: the
// back-end did not say). An address heard on two interfaces is two entries.
struct HostAddress {
  std::string text;
  std::uint32_t interface_index = 0;
  bool operator==(const HostAddress&) const = default;
};

using TcbEnumAdd = std::function<void(tBJEnum* enumerator, const std::string& service_name,
                                      const std::string& hostname,
                                      const std::vector<HostAddress>& addresses, std::uint16_t port)>;
using TcbEnumRemove = std::function<void(tBJEnum* enumerator, const std::string& service_name)>;

class tHostRecord {
 public:
  virtual ~tHostRecord() = default;

  std::string Host;                    // without the trailing dot; empty until resolved
  std::vector<HostAddress> Addresses;  // in order of arrival, no duplicates
  std::uint16_t Port = 0;              // host byte order
  std::string Text;                    // the TXT record's bytes as the resolve gave them
  std::atomic<bool>* Running = nullptr;  // the resolver's fRunning
  // When the back-end last reported anything of the instance (found again on
  // an interface, an address that came, went or was reported again); under
  // the enumerator's lock. Back-ends report changes, not every repeat of a
  // record they already hold.
  std::chrono::system_clock::time_point LastHeard{};
  // Written under the enumerator's lock, read by PushAdd outside it.
  std::atomic<bool> haveV4{false};
  std::atomic<bool> haveV6{false};
};

class tBJService {
 public:
  // `line_wake` tells the enumerator's thread that the instance may take its
  // turn; it must stay callable while the instance is in line.
  tBJService(tBJEnum* parent, std::string name, std::string service, std::string domain,
             std::uint32_t iface, bjAddressType addr_type, ResolverTurns::Wake line_wake);
  virtual ~tBJService();
  tBJService(const tBJService&) = delete;
  tBJService& operator=(const tBJService&) = delete;

  // Detaches from the parent and asks the resolver to stop, without waiting;
  // the destructor waits. Lets an owner stop many instances in one pass.
  void RequestStop();

  // Starts the resolver if it is not running yet; false when it waits: for
  // its turn to resolve (resolver_turns.h), or because the system still
  // refuses a thread or a descriptor. Tried again later.
  bool TryStart();
  bool Started() const { return fStarted; }
  // Whether its resolver gave its turn up unanswered and ended: the instance
  // waits in line to be started again.
  bool Yielded() const { return fYielded.load(); }

  // Called by the resolver's replies with an address text and the interface
  // it was heard on: one that appeared (at most kMaxAddressesPerInstance are
  // kept) and one that went away.
  void AddAddress(const std::string& addr, bool is_v6, std::uint32_t iface);
  void RemoveAddress(const std::string& addr, std::uint32_t iface);

  const std::unique_ptr<tHostRecord> fHostRecord;
  const std::string fName;
  const std::string fService;
  const std::string fDomain;
  const std::uint32_t fInterface;
  const bjAddressType fAddressType;

 private:
  friend class tBJEnum;
  friend class tServiceResolveThread;
  std::atomic<tBJEnum*> fParent;
  // The interfaces whose browse reports the instance, under the enumerator's
  // lock: it leaves when the last of them says it went.
  std::set<std::uint32_t> fHeardOn;
  std::unique_ptr<tServiceResolveThread> fThread;
  bool fStarted = false;  // the resolver thread runs; the enumerator's thread alone changes it
  std::atomic<bool> fYielded{false};  // set by the resolver thread as it ends unanswered
  // Its place in line for a resolve's turn; the resolver thread gives the
  // turn back. Leaves the line as the instance goes.
  ResolverTurns::Place fPlace;
};

class tServiceEnumThread {
 public:
  tServiceEnumThread(tBJEnum* owner, std::uint32_t interface_index);
  ~tServiceEnumThread();
  tServiceEnumThread(const tServiceEnumThread&) = delete;
  tServiceEnumThread& operator=(const tServiceEnumThread&) = delete;

  // False when the system refused the thread.
  bool Start();
  // Asks the thread to stop without waiting; Stop() also waits for it.
  void RequestStop() { fStop.Request(); }
  void Stop();
  // Ends the current pump so that the thread tries the waiting instances again.
  void Wake() { fStop.running.store(false); }

  WorkerStop fStop;
  std::atomic<bool>& fRunning = fStop.running;
  tBJEnum* const fBJEnum;
  const std::uint32_t fInterfaceIndex;

 private:
  void Execute();
  DNSServiceRef StartBrowse();
  std::thread thread_;
};

class tBJEnum {
 public:
  // Reports changes by posting msg to handle (both must be set to post).
  tBJEnum(std::uint32_t iface, std::string domain, std::string service, bjAddressType addr_type,
          WindowHandle handle, std::uint32_t msg);
  // Reports changes through the callbacks (either may be empty).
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
  std::string GetEntry(int index, std::string& host, std::vector<HostAddress>& addresses,
                       std::uint16_t& port, std::string& text) const;
  // When the entry at `index` was last heard of (tHostRecord::LastHeard); the
  // clock's epoch for an index past the end. Only between LockEntries and
  // UnlockEntries.
  std::chrono::system_clock::time_point LastHeard(int index) const;

  // Outside the lock, on the resolver's thread: an instance got a new address.
  void PushAdd(const std::string& friendly_name, const tHostRecord& rec);
  // An instance went away, or lost its last wanted address: inside the lock on
  // the enumerator's thread, or outside it on the resolver's.
  void PushRemove(const std::string& friendly_name);

  const std::string fDomain;
  const std::uint32_t fInterface;
  const std::string fService;
  const bjAddressType fAddressType;

 private:
  friend class tBJService;
  friend class tServiceEnumThread;
  friend void QUORVEL_DNSSD_API InstanceBrowseReply(DNSServiceRef, DNSServiceFlags, std::uint32_t,
                                                    DNSServiceErrorType, const char*, const char*,
                                                    const char*, void*);
  void Start();
  bool Wanted(const tHostRecord& rec) const;
  void Post();
  // An instance lost an address (outside the lock, on its resolver's thread).
  void PushChange(const std::string& friendly_name, const tHostRecord& rec);
  // On the enumerator's thread: starts the resolvers that could not be started.
  bool StartWaiting();
  bool HasWaiting() const;
  void Browsed(DNSServiceFlags flags, std::uint32_t iface, const char* name, const char* type,
               const char* domain);

  mutable std::recursive_mutex fCritical;
  std::vector<std::unique_ptr<tBJService>> fServices;
  const WindowHandle fHandle = nullptr;
  const std::uint32_t fMessage = 0;
  std::atomic<bool> fChanged{false};
  const TcbEnumAdd fAddCallback;
  const TcbEnumRemove fRemoveCallback;
  std::unique_ptr<tServiceEnumThread> fThread;
  // The enumerator's thread as it runs, set by that thread before its browse
  // starts: browse replies (on that thread) wake it through this.
  tServiceEnumThread* fRunningThread = nullptr;
};

// The browse reply of the enumerator; its context is the tBJEnum.
void QUORVEL_DNSSD_API InstanceBrowseReply(DNSServiceRef sdRef, DNSServiceFlags flags,
                                           std::uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                           const char* serviceName, const char* regtype,
                                           const char* replyDomain, void* context);

// The text without its last character when that is "."; else unchanged.
std::string StripTrailingDot(std::string_view text);

}  // namespace quorvel
