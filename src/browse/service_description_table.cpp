/*
 * Keeps "name=description" lines in one vector sorted without regard to case, and answers lookups
 * through a hash map from folded name to line position. Adding a line only marks the map stale;
 * the next lookup with a name rebuilds it, so a run of additions costs one rebuild. A lookup can
 * therefore change the table, which is why Find is not const.
 */
#include "browse/service_description_table.h"

#include <algorithm>

#include "browse/case_fold.h"

namespace quorvel {

std::string_view LineName(std::string_view line) {
  const auto equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : line.substr(0, equals);
}

std::string_view LineDescription(std::string_view line) {
  const auto equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
}

bool ServiceDescriptionTable::Add(std::string line) {
  const auto place = std::lower_bound(
      lines_.begin(), lines_.end(), line,
      [](const std::string& present, const std::string& added) { return text::CompareIgnoreCase(present, added) < 0; });
  if (place != lines_.end() && text::CompareIgnoreCase(*place, line) == 0) return false;
  lines_.insert(place, std::move(line));
  // An insertion shifts the lines after it, so the positions already stored in the map may now
  // belong to other lines.
  indexCurrent_ = false;
  return true;
}

std::string ServiceDescriptionTable::Find(std::string_view name) {
  if (name.empty()) return {};
  if (!indexCurrent_) BuildIndex();
  const auto found = index_.find(text::FoldCase(name));
  if (found == index_.end()) return {};
  return std::string(LineDescription(lines_[found->second]));
}

void ServiceDescriptionTable::BuildIndex() {
  index_.clear();
  index_.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view line = lines_[i];
    // A line without "=" names nothing.
    if (line.find('=') == std::string_view::npos) continue;
    // emplace keeps the first line of a name, which is the first in sorted order.
    index_.emplace(text::FoldCase(LineName(line)), i);
  }
  indexCurrent_ = true;
}

}  // namespace quorvel
