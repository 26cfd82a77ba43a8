// The key/value pairs of a DNS-SD TXT record (RFC 6763 section 6) in a small
// string-keyed hash table, and their conversion to TXT record data: a run of
// character strings, each a length byte and then "key=value", or the bare key
// when the value is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// One node of a bucket. The first node of each bucket lives in the table's
// array and holds no pair until one is stored; further nodes hang off it.
// A node holds a pair when its key is not empty; it owns its key and value.
struct keynode {
  std::unique_ptr<keynode> next;
  std::string key, value;

  keynode() = default;
  keynode(const keynode&) = delete;
  keynode& operator=(const keynode&) = delete;
  ~keynode() {
    while (next) next = std::move(next->next);
  }
};

struct keytable {
  std::int32_t size = 0;  // buckets
  std::unique_ptr<keynode[]> buckets;
  std::size_t length = 0;  // TXT data bytes of the stored pairs, kept by keytable_set
};

// A table of `size` empty buckets (at least one). Free it with keytable_free.
keytable* keytable_new(std::int32_t size);
// Nothing happens without a table.
void keytable_free(keytable* t);

struct KeytableDeleter {
  void operator()(keytable* t) const { keytable_free(t); }
};
using KeytablePtr = std::unique_ptr<keytable, KeytableDeleter>;

// Why a pair was not stored.
enum class KeytableSet {
  kStored,
  kNoTable,
  kBadKey,    // empty, or not printable US-ASCII, or holding "=" (RFC 6763 section 6.4)
  kTooLong,   // key, "=" and value over 255 bytes: no length byte can say so
  kRecordTooLong,  // the record would pass 65,535 bytes: no rdata length can say so
};

// Stores a pair; a key already present (compared without regard to ASCII
// case, RFC 6763 section 6.4) gets the new spelling and value. The value may
// hold any bytes; an empty one is written as the bare key. A refused pair
// leaves the table as it was.
KeytableSet keytable_set(keytable* t, std::string_view key, std::string_view value);

using keytable_visit = void (*)(const keytable* t, std::string_view key, std::string_view value, void* arg);
// Calls visit once for each pair: buckets in array order, each bucket's
// array node first and then its chain. Nothing happens without a table or
// a callback.
void keytable_walk(const keytable* t, keytable_visit visit, void* arg);

// The DNS-SD interface's "bad parameter", the answer of the TXT functions
// for what they refuse.
inline constexpr std::int32_t kTxtBadParam = -65540;

// The TXT record data of the table's pairs, in walk order, and 0; an empty
// table gives the single zero byte of an empty TXT record. No table, or
// pairs that make more than 65,535 bytes, give kTxtBadParam and no data.
std::int32_t txt_from_keytable(const keytable* t, std::vector<std::uint8_t>& data);

// Whether bytes are TXT record data: character strings whose length bytes
// each stay within the data, at most 65535 bytes in all. Empty data is valid
// (it stands for the empty record); missing data is valid only when empty.
bool txt_data_valid(const std::uint8_t* data, std::size_t length);

}  // namespace quorvel
