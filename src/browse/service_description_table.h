// The table of service-type descriptions: lines "name=description" kept in
// case-insensitive order, with a name index for lookups.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

class ServiceDescriptionTable {
 public:
  // Inserts the line at its sorted place (whole line, ignoring case). A line
  // equal to one already present, ignoring case, is not added: returns false.
  // Lines that differ only after the "=" both stay.
  bool Add(std::string line);

  const std::vector<std::string>& Lines() const { return lines_; }

  // The description of the first line in sorted order whose name equals
  // `name` ignoring case; empty when there is none or `name` is empty.
  // Builds the name index at the first lookup after a change.
  std::string Find(std::string_view name);

 private:
  void BuildIndex();

  std::vector<std::string> lines_;
  std::unordered_map<std::string, std::size_t> index_;  // folded name -> line
  bool indexCurrent_ = false;
};

// The text before the first "=" (empty for a line without one), and the text
// after it.
std::string_view LineName(std::string_view line);
std::string_view LineDescription(std::string_view line);

}  // namespace quorvel
