/*
 * Gives each instance name a rising number when its type first reports it, then sorts by those
 * numbers.
 */
#include "ui/arrival_order.h"

#include <algorithm>

#include "ui/instance_details.h"

namespace quorvel {

void ArrivalOrder::Sort(const std::string& type, std::vector<std::unique_ptr<TFoundInstance>>& found) {
  auto& arrived = arrival_[type];
  // A known name keeps its number; next_ still advances, so numbers may have gaps.
  for (const auto& instance : found) arrived.try_emplace(instance->FRawName, next_++);
  std::stable_sort(found.begin(), found.end(),
                   [&](const auto& a, const auto& b) { return arrived.at(a->FRawName) < arrived.at(b->FRawName); });
}

}  // namespace quorvel
