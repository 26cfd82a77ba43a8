// One browser object of the daemon, shared by every operation that asks the
// same: a service browser (type and domain) or a record browser (name, class
// and type), on one interface or all. Sharing keeps the process within the
// daemon's objects per client: three hundred instances on one host hold two
// address browsers, not six hundred. A watcher that joins late is handed
// what the browser already knows. Everything here runs under the loop lock.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "avahibackend/avahi_client_library.h"
#include "avahibackend/browsed_items.h"

namespace quorvel::avahi {

class OperationHooks;

// Something that holds one object of the daemon, made when the daemon allows
// it (avahi_connection.h).
class ObjectHolder {
 public:
  // Makes the daemon's object on the client; 0, or the avahi error.
  virtual int MakeObject(AvahiClient* client) = 0;
  // Gives its object up for another that the daemon's limit refuses: it
  // stops following what it followed until it is made again.
  virtual void Park() {}

 protected:
  ~ObjectHolder() = default;
};

struct BrowserKey {
  enum class Kind { kService, kRecord };
  Kind kind = Kind::kService;
  int interface = AVAHI_IF_UNSPEC;
  std::string name;    // the service type, or the record's owner name (without the final dot)
  std::string domain;  // service browsers only
  std::uint16_t rrclass = 0;
  std::uint16_t rrtype = 0;
  auto operator<=>(const BrowserKey&) const = default;
};

class Browser : public ObjectHolder {
 public:
  explicit Browser(BrowserKey key) : key_(std::move(key)) {}
  ~Browser();  // the daemon's object must be gone by then
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  const BrowserKey& key() const { return key_; }

  int MakeObject(AvahiClient* client) override;
  // Frees the daemon's object, if any.
  void Free();
  bool Live() const { return service_ != nullptr || record_ != nullptr; }

  // The watcher is handed every item present, then every change.
  void Watch(OperationHooks* op);
  void Unwatch(OperationHooks* op);
  bool Watched() const { return !watchers_.empty(); }

  // The connection was made anew: items not seen again by the first
  // all-for-now of the new object go away then.
  void Reconnected();
  // The daemon is gone for longer than a restart takes: every item goes.
  void Forget();

 private:
  static void OnService(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self);
  static void OnRecord(AvahiRecordBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                       const char* name, std::uint16_t rrclass, std::uint16_t rrtype, const void* rdata,
                       std::size_t size, AvahiLookupResultFlags, void* self);
  void OnEvent(AvahiBrowserEvent event, BrowsedItem item, int interface, int protocol);
  void Tell(const BrowsedItem& item, bool present);

  BrowserKey key_;
  AvahiServiceBrowser* service_ = nullptr;
  AvahiRecordBrowser* record_ = nullptr;
  std::vector<OperationHooks*> watchers_;
  BrowsedItems items_;
  bool confirming_ = false;  // made anew after a lost connection, all-for-now not yet heard
};

}  // namespace quorvel::avahi
