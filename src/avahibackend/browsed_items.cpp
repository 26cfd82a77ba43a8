/*
 * Keeps one entry per distinct item and the set of interface and protocol pairs it was seen on.
 * Seen and Lost turn raw sightings into a single appearance and departure, while
 * MarkAllUnconfirmed and TakeUnconfirmed carry entries across a reconnect.
 */
#include "avahibackend/browsed_items.h"

namespace quorvel::avahi {

std::string BrowsedItems::KeyOf(const BrowsedItem& item) {
  // A service is its three names; a record its type and data. A zero byte
  // cannot occur inside a name from the daemon, so it separates the parts.
  std::string key = item.name;
  key += '\0';
  key += item.type;
  key += '\0';
  key += item.domain;
  key += '\0';
  key += std::to_string(item.rrtype);
  key += '\0';
  // The data goes last because it may hold zero bytes itself.
  key.append(item.rdata.begin(), item.rdata.end());
  return key;
}

bool BrowsedItems::Seen(const BrowsedItem& item, int interface, int protocol) {
  auto [it, inserted] = items_.try_emplace(KeyOf(item));
  Entry& entry = it->second;
  if (inserted) {
    entry.item = item;
    entry.item.interface = interface;
  }
  entry.sightings.emplace(interface, protocol);
  // An entry that survived a reconnect is confirmed here without being announced again, as it was
  // not inserted.
  entry.unconfirmed = false;
  return inserted;
}

bool BrowsedItems::Lost(const BrowsedItem& item, int interface, int protocol, BrowsedItem& gone) {
  const auto it = items_.find(KeyOf(item));
  if (it == items_.end()) return false;
  Entry& entry = it->second;
  entry.sightings.erase({interface, protocol});
  // Seen on (2, 0) and (2, 1), an item stays after the first loss and goes with the second.
  // Unconfirmed entries are left for TakeUnconfirmed.
  if (!entry.sightings.empty() || entry.unconfirmed) return false;
  gone = std::move(entry.item);
  items_.erase(it);
  return true;
}

void BrowsedItems::MarkAllUnconfirmed() {
  for (auto& [key, entry] : items_) {
    entry.sightings.clear();
    entry.unconfirmed = true;
  }
}

std::vector<BrowsedItem> BrowsedItems::TakeUnconfirmed() {
  std::vector<BrowsedItem> taken;
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second.unconfirmed) {
      taken.push_back(std::move(it->second.item));
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::vector<BrowsedItem> BrowsedItems::TakeAll() {
  std::vector<BrowsedItem> taken;
  for (auto& [key, entry] : items_) taken.push_back(std::move(entry.item));
  items_.clear();
  return taken;
}

std::vector<BrowsedItem> BrowsedItems::Present() const {
  std::vector<BrowsedItem> present;
  // Unconfirmed items are included, since watchers have not been told they went.
  for (const auto& [key, entry] : items_) present.push_back(entry.item);
  return present;
}

}  // namespace quorvel::avahi
