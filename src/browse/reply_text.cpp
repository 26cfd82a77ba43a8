/*
 * Trims a single trailing dot, so "a.." becomes "a.".
 */
#include "browse/reply_text.h"

namespace quorvel {

std::string StripTrailingDot(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace quorvel
