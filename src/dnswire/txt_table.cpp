/*
 * Keeps the pairs of a TXT record in a chained hash table and writes them out as length-prefixed
 * strings. keytable_set checks a pair, finds its node and keeps the running byte count, while
 * keytable_walk puts the nodes back into the order in which they were first stored.
 * txt_from_keytable walks twice, once to add up the size and once to write, with one callback for
 * each pass. The last two functions stand apart from the table and check raw TXT data and the
 * arguments of a registration.
 */
#include "dnswire/txt_table.h"

#include <algorithm>
#include <functional>

#include "dnswire/dns_name.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxString = 255;      // one length byte
constexpr std::size_t kMaxTxtData = 0xFFFF;  // one rdata length

// RFC 6763 section 6.4: keys compare without regard to ASCII case, as names do.
bool same_key(std::string_view a, std::string_view b) { return dns_name::SameName(a, b); }

// RFC 6763 section 6.4: printable US-ASCII other than "=", at least one.
bool valid_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != '='; });
}

// The key is folded before it is hashed, so "Path" and "path" land in the same bucket; otherwise
// the search for an existing key would miss one spelled differently.
std::size_t bucket_of(const keytable& t, std::string_view key) {
  return std::hash<std::string>{}(dns_name::FoldedName(key)) % static_cast<std::size_t>(t.size);
}

// The length without the length byte: "a" with the value "bc" takes 4, "a" with an empty value 2,
// and the bare key 1.
std::size_t pair_length(std::string_view key, TxtValue value) { return key.size() + (value ? 1 + value->size() : 0); }

// The view points into the node, so it holds only until the node's value changes or the node goes.
TxtValue value_of(const keynode& n) { return n.value ? TxtValue(*n.value) : std::nullopt; }

void add_length(const keytable*, std::string_view key, TxtValue value, void* arg) {
  *static_cast<std::size_t*>(arg) += 1 + pair_length(key, value);
}

// The arg must be the output vector here and a size_t in add_length; the casts check nothing.
void append_pair(const keytable*, std::string_view key, TxtValue value, void* arg) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(arg);
  out.push_back(static_cast<std::uint8_t>(pair_length(key, value)));
  out.insert(out.end(), key.begin(), key.end());
  if (!value) return;
  out.push_back('=');
  out.insert(out.end(), value->begin(), value->end());
}

}  // namespace

keytable* keytable_new(std::int32_t size) {
  auto t = std::make_unique<keytable>();
  // Zero and negative sizes become one bucket, which keeps the remainder in bucket_of from
  // dividing by zero.
  t->size = std::max<std::int32_t>(size, 1);
  t->buckets = std::make_unique<keynode[]>(static_cast<std::size_t>(t->size));
  return t.release();
}

void keytable_free(keytable* t) { std::unique_ptr<keytable> owned(t); }

KeytableSet keytable_set(keytable* t, std::string_view key, TxtValue value) {
  if (!t) return KeytableSet::kNoTable;
  if (!valid_key(key)) return KeytableSet::kBadKey;
  if (pair_length(key, value) > kMaxString) return KeytableSet::kTooLong;
  // The search below stops at an unused first node, at the node with this key, or at the end of
  // the chain.
  keynode* node = &t->buckets[bucket_of(*t, key)];
  while (!node->key.empty() && !same_key(node->key, key) && node->next) node = node->next.get();
  const bool replaces = same_key(node->key, key);
  // The old pair is taken off before the new one is added: replacing "a=bc" by "a=b" in a table of
  // 5 bytes gives 5 - 5 + 4 = 4. The table is not touched until the limit has been checked.
  const std::size_t kept = t->length - (replaces ? 1 + pair_length(node->key, value_of(*node)) : 0);
  const std::size_t length = kept + 1 + pair_length(key, value);
  if (length > kMaxTxtData) return KeytableSet::kRecordTooLong;
  if (!replaces && !node->key.empty()) {
    node->next = std::make_unique<keynode>();
    node = node->next.get();
  }
  // Numbers start at 1 and are given to new keys only, so a replaced pair keeps its place and a
  // node filled by hand, with 0, sorts first.
  if (!replaces) node->order = ++t->stored;
  node->key = key;
  node->value = value ? std::optional<std::string>(*value) : std::nullopt;
  t->length = length;
  return KeytableSet::kStored;
}

void keytable_walk(const keytable* t, keytable_visit visit, void* arg) {
  if (!t || !visit) return;
  std::vector<const keynode*> pairs;
  for (std::int32_t b = 0; b < t->size; ++b)
    for (const keynode* n = &t->buckets[static_cast<std::size_t>(b)]; n; n = n->next.get())
      if (!n->key.empty()) pairs.push_back(n);
  // The sort has to be stable: nodes with the same number stay in bucket order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const keynode* a, const keynode* b) { return a->order < b->order; });
  for (const keynode* n : pairs) visit(t, n->key, value_of(*n), arg);
}

std::int32_t txt_from_keytable(const keytable* t, std::vector<std::uint8_t>& data) {
  data.clear();
  if (!t) return kTxtBadParam;
  // Summed afresh: the nodes are open to whoever holds the table.
  std::size_t total = 0;
  keytable_walk(t, add_length, &total);
  if (total > kMaxTxtData) return kTxtBadParam;
  if (total == 0) {
    data.push_back(0);  // the empty TXT record
    return 0;
  }
  data.reserve(total);
  keytable_walk(t, append_pair, &data);
  return 0;
}

bool txt_data_valid(const std::uint8_t* data, std::size_t length) {
  if (length > kMaxTxtData || (length > 0 && !data)) return false;
  // Four bytes starting with a 3 hold one whole string, as 3 is less than 4; starting with a 4,
  // the string would need a fifth byte and is refused.
  for (std::size_t p = 0; p < length; p += 1u + data[p])
    if (data[p] >= length - p) return false;  // its string would run past the end
  return true;
}

bool registration_arguments_valid(const RegistrationArguments& a) {
  const auto given = [](const char* s) { return s != nullptr && *s != '\0'; };
  if (!a.has_ref || !given(a.name) || !given(a.type)) return false;
  if (a.no_rename && !a.has_reply) return false;
  return txt_data_valid(static_cast<const std::uint8_t*>(a.txt), a.txt_length);
}

}  // namespace quorvel
