// What one shared browser of the daemon has reported present, for those who
// watch it. The daemon reports an item once per interface and protocol; the
// watchers hear it appear with the first sighting and go with the last, so an
// instance seen over IPv4 and IPv6 is one instance. When the connection is
// made anew, everything known must be seen again: what is not, once the new
// browser has reported all it holds, has gone while nobody was listening.
// No avahi, no threads: the connection calls it under its loop lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::avahi {

struct BrowsedItem {
  std::string name;    // a service browser's instance name, or a record's owner name
  std::string type;    // a service browser's type
  std::string domain;  // a service browser's domain
  std::uint16_t rrclass = 0;
  std::uint16_t rrtype = 0;
  std::vector<std::uint8_t> rdata;  // a record browser's record data
  int interface = -1;               // the daemon's index of the first sighting; -1 none
};

class BrowsedItems {
 public:
  // A sighting on one interface and protocol; true when the item appears to
  // the watchers (it was not present before).
  bool Seen(const BrowsedItem& item, int interface, int protocol);
  // The item left one interface and protocol; true when it leaves the
  // watchers' view (no sighting remains and it is not waiting to be seen
  // again). `gone` receives the item as the watchers know it.
  bool Lost(const BrowsedItem& item, int interface, int protocol, BrowsedItem& gone);
  // The connection was made anew: every item has to be seen again to stay.
  void MarkAllUnconfirmed();
  // Takes out the items not seen again since MarkAllUnconfirmed.
  std::vector<BrowsedItem> TakeUnconfirmed();
  // Takes out every item (the daemon is gone: nothing is known).
  std::vector<BrowsedItem> TakeAll();
  // The items present, for a watcher that joins late.
  std::vector<BrowsedItem> Present() const;
  bool Empty() const { return items_.empty(); }

 private:
  struct Entry {
    BrowsedItem item;
    std::set<std::pair<int, int>> sightings;  // interface, protocol
    bool unconfirmed = false;
  };
  static std::string KeyOf(const BrowsedItem& item);
  std::map<std::string, Entry> items_;
};

}  // namespace quorvel::avahi
