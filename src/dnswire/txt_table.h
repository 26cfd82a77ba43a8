// The key/value pairs of a DNS-SD TXT record (RFC 6763 section 6) in a small
// string-keyed hash table, and their conversion to TXT record data: a run of
// character strings in the order the pairs were stored, each a length byte
// and then "key=value", "key=" for an empty value, or the bare key for a
// boolean attribute that has no value (RFC 6763 section 6.4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A pair's value: none for a boolean attribute (the bare key), else the
// bytes after "=", which may be none at all.
using TxtValue = std::optional<std::string_view>;

// One node of a bucket. The first node of each bucket lives in the table's
// array and holds no pair until one is stored; further nodes hang off it.
// A node holds a pair when its key is not empty; it owns its key and value.
struct keynode {
  std::unique_ptr<keynode> next;
  std::string key;
  std::optional<std::string> value;
  std::uint64_t order = 0;  // when the key was first stored: the walk's order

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
  std::size_t length = 0;    // TXT data bytes of the stored pairs, kept by keytable_set
  std::uint64_t stored = 0;  // keys stored so far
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
  kBadKey,         // empty, or not printable US-ASCII, or holding "=" (RFC 6763 section 6.4)
  kTooLong,        // key, "=" and value over 255 bytes: no length byte can say so
  kRecordTooLong,  // the record would pass 65,535 bytes: no rdata length can say so
};

// Stores a pair; a key already present (compared without regard to ASCII
// case, RFC 6763 section 6.4) gets the new spelling and value and keeps its
// place. The value may hold any bytes. A refused pair leaves the table as it
// was.
KeytableSet keytable_set(keytable* t, std::string_view key, TxtValue value);

using keytable_visit = void (*)(const keytable* t, std::string_view key, TxtValue value, void* arg);
// Calls visit once for each pair, in the order their keys were first
// stored: the order the caller gave, which may carry meaning (RFC 6763
// section 6.4 puts txtvers first). Nodes filled by hand come first, in
// bucket order. Nothing happens without a table or a callback.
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

// What a registration is handed, as far as every back-end checks it alike.
struct RegistrationArguments {
  bool has_ref = false;  // a place for the operation's reference
  const char* name = nullptr;
  const char* type = nullptr;
  bool no_rename = false;
  bool has_reply = false;
  const void* txt = nullptr;
  std::size_t txt_length = 0;
};

// Whether a registration can go ahead: a place for its reference, a name and
// a type, a reply when it may not rename (nobody would hear of the conflict
// that ends it), and TXT data as txt_data_valid takes it.
bool registration_arguments_valid(const RegistrationArguments& a);

}  // namespace quorvel
