// The case-insensitive comparison that orders and matches the service-type
// descriptions: simple one-to-one folding of Latin, Greek and Cyrillic
// letters to lower case, then code-point order. It does not depend on the
// process locale, so the table's order is the same on every machine.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::text {

char32_t FoldCodePoint(char32_t code);

// The folded form of UTF-8 text; two texts equal ignoring case have equal
// folded forms.
std::string FoldCase(std::string_view utf8);

// Negative, zero or positive as `a` orders before, equal to or after `b`,
// ignoring case.
int CompareIgnoreCase(std::string_view a, std::string_view b);

}  // namespace quorvel::text
