// The REGEDIT4 text form of registry keys and values: what the settings store
// keeps in its file. Pure text in, values out; no files are touched here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

enum class RegistryDataType {
  String,   // "name"="text"
  Integer,  // "name"=dword:0000002a
  Other,    // a well-formed value of another type (hex:..., hex(n):...), kept as written
};

struct RegistryValue {
  std::string name;  // "" is the key's default value (written @=)
  RegistryDataType type = RegistryDataType::String;
  std::string text;       // String: the text; Other: the data as written after '='
  uint32_t number = 0;    // Integer
};

struct RegistryKey {
  std::string path;  // e.g. HKEY_CURRENT_USER\Software\Maker\Product
  std::vector<RegistryValue> values;

  // Names and paths compare without regard to ASCII letter case, as in the
  // registry itself.
  const RegistryValue* Find(std::string_view name) const;
  RegistryValue& Set(RegistryValue value);  // replaces a value of the same name
};

struct RegistryFile {
  std::vector<RegistryKey> keys;

  RegistryKey* Find(std::string_view path);
  const RegistryKey* Find(std::string_view path) const;
  RegistryKey& Add(std::string path);  // the existing key of that path, or a new empty one
};

// Reads as much as the text holds: a line that is not in the form (a damaged
// or cut value, a missing header, stray text) is skipped and the lines after
// it are still read. A UTF-8 byte-order mark is accepted.
RegistryFile ParseRegistryFile(std::string_view text);

// The header line, then each key with its values, lines ending in "\n".
std::string FormatRegistryFile(const RegistryFile& file);

// Whether a string value can be written in the form: line breaks and NUL
// cannot stand inside a quoted value.
bool IsStorableString(std::string_view text);

}  // namespace quorvel::platform
