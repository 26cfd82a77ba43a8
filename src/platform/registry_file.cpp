/*
 * Turns REGEDIT4 text into keys and values and back. Reading goes from bytes to UTF-8 text, then
 * to trimmed lines, then to one heading or value at a time; values go to the key of the latest
 * well-formed heading. The small parsers return nothing on bad input, which ParseRegistryFile
 * counts as an unread line before it goes on. Keys and values sit in vectors in the order they
 * were first seen, and lookups scan them, so the pointers and references handed out last only
 * until the next addition.
 */
#include "platform/registry_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <utility>

#include "platform/utf8_text.h"

namespace quorvel::platform {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// The header of what regedit exports on Windows since 2000: UTF-16 text.
constexpr std::string_view kVersion5Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::vector<std::uint16_t> units(bytes.size() / 2);  // an odd last byte is dropped
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Going through unsigned char keeps bytes from 0x80 up from turning negative before the shift.
    // Little-endian 41 00 gives 0x0041.
    const unsigned first = static_cast<unsigned char>(bytes[2 * i]);
    const unsigned second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<std::uint16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
  }
  return text::Utf16ToUtf8(units);
}

// Texts of different length are never equal. The unsigned char parameters matter, since tolower is
// undefined for negative values other than EOF.
bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// A quoted text at the start of `text` with \\ and \" inside; advances `text`
// past the closing quote. Nothing when the quote is not closed or another
// escape appears.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Only a closed quote advances the caller's view; on failure it stays where it was.
      text.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) return std::nullopt;
      // Stepping over the escaped character here keeps an escaped quote from ending the text: a\"b
      // inside quotes is read as a"b.
      out.push_back(text[++i]);
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;
}

// The inverse of TakeQuoted. Line breaks pass through unescaped and would split the value's line,
// so the text has to satisfy IsStorableString.
void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::optional<uint32_t> ParseDword(std::string_view digits) {
  // Eight hex digits fill exactly 32 bits, so the conversion below cannot overflow and its result
  // needs no check. "2a" gives 42.
  if (digits.empty() || digits.size() > 8 || !std::ranges::all_of(digits, IsHexDigit)) return std::nullopt;
  uint32_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  return value;
}

// hex:01,02 or hex(7):41,00 with the continuation backslashes already joined.
bool IsHexList(std::string_view data) {
  if (data.starts_with("hex(")) {
    const auto close = data.find("):");
    // Position 4 is right after "hex(", so "hex():" with no type number is refused.
    if (close == std::string_view::npos || close == 4) return false;
    if (!std::ranges::all_of(data.substr(4, close - 4), IsHexDigit)) return false;
    data.remove_prefix(close + 2);
  } else if (data.starts_with("hex:")) {
    data.remove_prefix(4);
  } else {
    return false;
  }
  // An empty list is accepted, and so is a comma right at the end: "hex:01," passes, while
  // "hex:01,,02" fails at the second comma.
  while (!data.empty()) {
    data = TrimLeft(data);
    if (data.size() < 2 || !IsHexDigit(data[0]) || !IsHexDigit(data[1])) return false;
    data.remove_prefix(2);
    data = TrimLeft(data);
    if (data.empty()) break;
    if (data.front() != ',') return false;
    data.remove_prefix(1);
  }
  return true;
}

std::optional<RegistryValue> ParseValueLine(std::string_view line) {
  RegistryValue value;
  if (line.starts_with('@')) {
    // The name stays empty, which marks the key's default value.
    line.remove_prefix(1);
  } else {
    auto name = TakeQuoted(line);
    if (!name) return std::nullopt;
    value.name = std::move(*name);
  }
  line = TrimLeft(line);
  if (!line.starts_with('=')) return std::nullopt;
  line = TrimLeft(line.substr(1));
  if (line.starts_with('"')) {
    auto text = TakeQuoted(line);
    // Only blanks may follow the closing quote; other text makes the whole line unread.
    if (!text || !TrimRight(line).empty()) return std::nullopt;
    value.type = RegistryDataType::String;
    value.text = std::move(*text);
    return value;
  }
  if (line.starts_with("dword:")) {
    const auto number = ParseDword(TrimRight(line.substr(6)));
    if (!number) return std::nullopt;
    value.type = RegistryDataType::Integer;
    value.number = *number;
    return value;
  }
  if (!IsHexList(line)) return std::nullopt;
  value.type = RegistryDataType::Other;
  // Kept as text, without decoding the bytes, so FormatRegistryFile can write back a type it does
  // not know.
  value.text = std::string(line);
  return value;
}

// The returned views point into the given text, which must outlive them. A final line break adds
// no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(TrimRight(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

const RegistryValue* RegistryKey::Find(std::string_view name) const {
  const auto it = std::ranges::find_if(values, [name](const RegistryValue& v) { return SameName(v.name, name); });
  return it == values.end() ? nullptr : &*it;
}

RegistryValue& RegistryKey::Set(RegistryValue value) {
  const auto it = std::ranges::find_if(values, [&](const RegistryValue& v) { return SameName(v.name, value.name); });
  if (it != values.end()) {
    // The stored spelling of the name stays, as the registry keeps it.
    value.name = it->name;
    *it = std::move(value);
    return *it;
  }
  // The reference holds until a later Set adds a value, which may move the vector's elements.
  return values.emplace_back(std::move(value));
}

RegistryKey* RegistryFile::Find(std::string_view path) {
  const auto it = std::ranges::find_if(keys, [path](const RegistryKey& k) { return SameName(k.path, path); });
  return it == keys.end() ? nullptr : &*it;
}

const RegistryKey* RegistryFile::Find(std::string_view path) const {
  // Dropping const is sound here because the other Find changes nothing, and the result is const
  // again.
  return const_cast<RegistryFile*>(this)->Find(path);
}

RegistryKey& RegistryFile::Add(std::string path) {
  // A path that appears under two headings is thus one key, with the values of both.
  if (RegistryKey* existing = Find(path)) return *existing;
  return keys.emplace_back(RegistryKey{std::move(path), {}});
}

std::string RegistryFileText(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) return std::string(bytes.substr(kByteOrderMark.size()));
  if (bytes.starts_with(kUtf16LittleEndianMark)) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.starts_with(kUtf16BigEndianMark)) return DecodeUtf16(bytes.substr(2), true);
  return std::string(bytes);
}

RegistryFile ParseRegistryFile(std::string_view bytes) {
  // This has to be a named local: the lines below are views into it.
  const std::string text = RegistryFileText(bytes);
  const std::vector<std::string_view> lines = SplitLines(text);
  RegistryFile file;
  RegistryKey* key = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line(TrimLeft(lines[i]));
    // A hex list goes on over lines that end in a backslash.
    while (line.ends_with('\\') && line.find("=hex") != std::string::npos && i + 1 < lines.size()) {
      line.pop_back();
      line += TrimLeft(lines[++i]);
    }
    if (line.empty() || line == kHeader || line == kVersion5Header || line.starts_with(';')) continue;
    if (line.starts_with('[')) {
      // "[-path]" deletes a key; it is no key of ours, and its values are skipped.
      const bool wellFormed = line.ends_with(']') && line.size() > 2 && line[1] != '-';
      // The pointer goes into file.keys and is set anew at each heading, the only place where keys
      // are added, so it never outlives a move of the vector. Null makes the value lines that
      // follow count as unread.
      key = wellFormed ? &file.Add(line.substr(1, line.size() - 2)) : nullptr;
      if (!wellFormed) ++file.unreadLines;
      continue;
    }
    auto value = key != nullptr ? ParseValueLine(line) : std::nullopt;
    if (value) {
      // When a name repeats under a key, the last value wins and the first spelling stays.
      key->Set(std::move(*value));
    } else {
      ++file.unreadLines;
    }
  }
  return file;
}

std::string FormatRegistryFile(const RegistryFile& file) {
  std::string out(kHeader);
  out += "\n\n";
  for (const RegistryKey& key : file.keys) {
    out += '[';
    out += key.path;
    out += "]\n";
    for (const RegistryValue& value : key.values) {
      if (value.name.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, value.name);
      }
      out += '=';
      switch (value.type) {
        case RegistryDataType::String: AppendQuoted(out, value.text); break;
        case RegistryDataType::Integer: {
          // Eight digits and the closing NUL; 42 is written as 0000002a.
          char digits[9];
          std::snprintf(digits, sizeof digits, "%08x", value.number);
          out += "dword:";
          out += digits;
          break;
        }
        case RegistryDataType::Other: out += value.text; break;
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

bool IsStorableString(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace quorvel::platform
