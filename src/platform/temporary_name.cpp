/*
 * Makes the random endings of temporary file names and recognises such names again. Both halves
 * rest on the same length and the same set of characters, so a change to the alphabet must also be
 * made in IsTemporaryEntry, or temporaries would go unrecognised.
 */
#include "platform/temporary_name.h"

#include <algorithm>
#include <random>

namespace quorvel::platform {

namespace {

constexpr std::size_t kTemporaryEndingLength = 6;
constexpr std::string_view kEndingAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string RandomEnding() {
  // One engine per thread, seeded at its first use, so no lock is needed.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kEndingAlphabet.size() - 1);
  std::string ending(kTemporaryEndingLength, ' ');
  for (char& c : ending) c = kEndingAlphabet[pick(engine)];
  return ending;
}

template <typename Char>
bool IsTemporaryEntry(std::basic_string_view<Char> entry, std::basic_string_view<Char> prefix) {
  // The exact length tells targets apart: for prefix ".a." an entry needs 3 + 6 = 9 characters, so
  // ".a.b.Ab3xYz", a temporary of "a.b", is refused with 11.
  if (!entry.starts_with(prefix) || entry.size() != prefix.size() + kTemporaryEndingLength) return false;
  return std::ranges::all_of(entry.substr(prefix.size()), [](Char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

}  // namespace

std::string TemporaryEnding(const std::function<std::string()>& planted) {
  return planted ? planted() : RandomEnding();
}

bool IsTemporaryOf(std::string_view entry, std::string_view prefix) { return IsTemporaryEntry(entry, prefix); }

bool IsTemporaryOf(std::wstring_view entry, std::wstring_view prefix) { return IsTemporaryEntry(entry, prefix); }

}  // namespace quorvel::platform
