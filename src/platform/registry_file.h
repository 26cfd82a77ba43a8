// The REGEDIT4 text form of registry keys and values: what the settings store
// keeps in its file. Pure text in, values out; no files are touched here.
#pragma once

#include <cstddef>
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
  std::string text;     // String: the text; Other: the data as written after '='
  uint32_t number = 0;  // Integer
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
  // Lines of the text read that are not in the form and were skipped; a
  // file written back from this one loses them.
  std::size_t unreadLines = 0;

  RegistryKey* Find(std::string_view path);
  const RegistryKey* Find(std::string_view path) const;
  RegistryKey& Add(std::string path);  // the existing key of that path, or a new empty one
};

// The file's bytes as UTF-8 text: a UTF-8 byte-order mark is dropped, and
// UTF-16 with its mark (what regedit exports on Windows) is decoded.
std::string RegistryFileText(std::string_view bytes);

// Reads as much as the file holds: a line that is not in the form (a damaged
// or cut value, stray text) is skipped and counted, and the lines after it
// are still read. The header may be missing, or be the REGEDIT5 one.
RegistryFile ParseRegistryFile(std::string_view bytes);

// The header line, then each key with its values, lines ending in "\n".
std::string FormatRegistryFile(const RegistryFile& file);

// Whether a string value can be written in the form: line breaks and NUL
// cannot stand inside a quoted value.
bool IsStorableString(std::string_view text);

}  // namespace quorvel::platform
