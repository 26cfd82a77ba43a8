/*
 * Turns the callbacks of one avahi browser object into present and gone reports for its watchers.
 * MakeObject gives avahi this browser as user data, so the static OnService and OnRecord find
 * their way back to it; they pack the arguments into a BrowsedItem, OnEvent runs it through
 * items_, and Tell passes on what items_ lets through. After a lost connection the order is Free,
 * Reconnected, then MakeObject, with confirming_ set until the new object has listed what it
 * knows.
 */
#include "avahibackend/avahi_browser.h"

#include <algorithm>

#include "avahibackend/operation_hooks.h"
#include "platform/debug_output.h"

namespace quorvel::avahi {

Browser::~Browser() = default;

int Browser::MakeObject(AvahiClient* client) {
  const ClientLibrary& avahi = Avahi();
  if (key_.kind == BrowserKey::Kind::kService) {
    service_ = avahi.avahi_service_browser_new(client, key_.interface, AVAHI_PROTO_UNSPEC, key_.name.c_str(),
                                               key_.domain.c_str(), AvahiLookupFlags(0), &OnService, this);
  } else {
    record_ = avahi.avahi_record_browser_new(client, key_.interface, AVAHI_PROTO_UNSPEC, key_.name.c_str(),
                                             key_.rrclass, key_.rrtype, AvahiLookupFlags(0), &OnRecord, this);
  }
  // The client's error is read only when no object came back. Free must run before a second call,
  // or the old pointer is overwritten and its object never freed.
  return Live() ? AVAHI_OK : avahi.avahi_client_errno(client);
}

// Clearing both pointers turns Live() false and makes a second call do nothing.
void Browser::Free() {
  if (service_ != nullptr) Avahi().avahi_service_browser_free(service_);
  if (record_ != nullptr) Avahi().avahi_record_browser_free(record_);
  service_ = nullptr;
  record_ = nullptr;
}

void Browser::Watch(OperationHooks* op) {
  watchers_.push_back(op);
  // Only the newcomer hears this replay; the other watchers were told as the items came.
  for (const BrowsedItem& item : items_.Present()) op->OnItem(*this, item, true);
}

void Browser::Unwatch(OperationHooks* op) { std::erase(watchers_, op); }

void Browser::Reconnected() {
  items_.MarkAllUnconfirmed();
  confirming_ = true;
}

void Browser::Forget() {
  confirming_ = false;
  for (const BrowsedItem& item : items_.TakeAll()) Tell(item, false);
}

void Browser::OnService(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
  BrowsedItem item;
  // OnEvent ignores the item for the remaining events, so it stays empty there.
  if (event == AVAHI_BROWSER_NEW || event == AVAHI_BROWSER_REMOVE) {
    item.name = name != nullptr ? name : "";
    item.type = type != nullptr ? type : "";
    item.domain = domain != nullptr ? domain : "";
  }
  static_cast<Browser*>(self)->OnEvent(event, std::move(item), interface, protocol);
}

void Browser::OnRecord(AvahiRecordBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                       const char* name, std::uint16_t rrclass, std::uint16_t rrtype, const void* rdata,
                       std::size_t size, AvahiLookupResultFlags, void* self) {
  BrowsedItem item;
  if (event == AVAHI_BROWSER_NEW || event == AVAHI_BROWSER_REMOVE) {
    item.name = name != nullptr ? name : "";
    item.rrclass = rrclass;
    item.rrtype = rrtype;
    const auto* bytes = static_cast<const std::uint8_t*>(rdata);
    // The bytes are avahi's, so they are copied to outlast the callback; null leaves rdata empty.
    if (bytes != nullptr) item.rdata.assign(bytes, bytes + size);
  }
  static_cast<Browser*>(self)->OnEvent(event, std::move(item), interface, protocol);
}

void Browser::OnEvent(AvahiBrowserEvent event, BrowsedItem item, int interface, int protocol) {
  switch (event) {
    case AVAHI_BROWSER_NEW:
      item.interface = interface;
      // Avahi reports a service once per interface and protocol: one instance over IPv4 and IPv6
      // on one interface comes as two events. The answer of Seen decides whether watchers hear of
      // each.
      if (items_.Seen(item, interface, protocol)) Tell(item, true);
      break;
    case AVAHI_BROWSER_REMOVE: {
      // Watchers are told of the item Lost fills in, since the event's own has no interface set.
      BrowsedItem gone;
      if (items_.Lost(item, interface, protocol, gone)) Tell(gone, false);
      break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
      // After a new connection: what the daemon did not report again is gone.
      if (confirming_) {
        confirming_ = false;
        for (const BrowsedItem& gone : items_.TakeUnconfirmed()) Tell(gone, false);
      }
      break;
    case AVAHI_BROWSER_FAILURE: platform::OutputDebugString("avahi: browsing " + key_.name + " failed"); break;
    case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
  }
}

void Browser::Tell(const BrowsedItem& item, bool present) {
  // A copy: a watcher's hook never changes the list, but stays safe if it did.
  const std::vector<OperationHooks*> watchers = watchers_;
  for (OperationHooks* op : watchers) op->OnItem(*this, item, present);
}

}  // namespace quorvel::avahi
