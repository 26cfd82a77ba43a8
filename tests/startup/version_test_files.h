// Test fixtures for the version reader: hand-made version blocks, the ELF
// files that carry them, and scratch files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

using Bytes = std::vector<uint8_t>;

// One node of a version block; Serialize() lays it out as writers do.
struct VersionNode {
  std::string key;
  Bytes value;
  bool text = false;
  std::vector<VersionNode> children;
  std::optional<uint16_t> value_length;  // written instead of the true one
};

inline void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}

inline void SetU16(Bytes& out, std::size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// ASCII text as UTF-16LE with its terminator.
inline Bytes Utf16z(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) PutU16(out, static_cast<uint8_t>(c));
  PutU16(out, 0);
  return out;
}

// Appends the node at a 32-bit aligned offset of `out`.
inline void SerializeInto(const VersionNode& node, Bytes& out) {
  Pad4(out);
  const std::size_t start = out.size();
  PutU16(out, 0);
  const uint16_t value_length =
      node.value_length.value_or(static_cast<uint16_t>(node.text ? node.value.size() / 2 : node.value.size()));
  PutU16(out, value_length);
  PutU16(out, node.text ? 1 : 0);
  const Bytes key = Utf16z(node.key);
  out.insert(out.end(), key.begin(), key.end());
  Pad4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const auto& child : node.children) SerializeInto(child, out);
  SetU16(out, start, static_cast<uint16_t>(out.size() - start));
}

inline Bytes Serialize(const VersionNode& node) {
  Bytes out;
  SerializeInto(node, out);
  return out;
}

inline VersionNode Str(const std::string& key, const std::string& value) {
  return VersionNode{key, Utf16z(value), true, {}, std::nullopt};
}

inline Bytes FixedInfo(uint64_t file_version, uint64_t product_version) {
  Bytes out;
  PutU32(out, 0xFEEF04BD);
  PutU32(out, 0x00010000);
  PutU32(out, static_cast<uint32_t>(file_version >> 32));
  PutU32(out, static_cast<uint32_t>(file_version));
  PutU32(out, static_cast<uint32_t>(product_version >> 32));
  PutU32(out, static_cast<uint32_t>(product_version));
  PutU32(out, 0x3F);        // flags mask
  PutU32(out, 0x0B);        // flags
  PutU32(out, 0x40004);     // OS
  PutU32(out, 1);           // type
  PutU32(out, 2);           // subtype
  PutU32(out, 0x01D00000);  // date, high
  PutU32(out, 0x12345678);  // date, low
  return out;
}

inline Bytes Translations(std::vector<std::pair<uint16_t, uint16_t>> entries) {
  Bytes out;
  for (auto [language, charset] : entries) {
    PutU16(out, language);
    PutU16(out, charset);
  }
  return out;
}

// A block like the program's own: 1.0.4.7, one translation 0409/04E4 with
// the table "040904E4", or no translation list when `translations` is empty.
inline VersionNode StandardBlock(std::optional<Bytes> translations = Translations({{0x0409, 0x04E4}})) {
  VersionNode table{"040904E4", {}, false, {Str("ProductName", "Quorvel"), Str("CompanyName", "Maker")}, {}};
  VersionNode root{"VS_VERSION_INFO", FixedInfo(0x0001000000040007, 0x0001000000040007), false, {}, {}};
  root.children.push_back(VersionNode{"StringFileInfo", {}, true, {table}, {}});
  if (translations) {
    VersionNode list{"Translation", *translations, false, {}, {}};
    root.children.push_back(VersionNode{"VarFileInfo", {}, true, {list}, {}});
  }
  return root;
}

// A minimal ELF file: the null section, `section_name` holding `data`, and the
// section-name table. 64-bit little-endian unless told otherwise.
inline Bytes ElfWith(const Bytes& data, const std::string& section_name = ".quorvel_version", bool is64 = true,
                     bool big_endian = false) {
  const std::size_t word = is64 ? 8 : 4;
  const std::size_t header = is64 ? 64 : 52;
  const std::size_t entry = is64 ? 64 : 40;
  Bytes names{0};
  const std::size_t data_name = names.size();
  names.insert(names.end(), section_name.begin(), section_name.end());
  names.push_back(0);
  const std::size_t names_name = names.size();
  for (char c : std::string(".shstrtab")) names.push_back(static_cast<uint8_t>(c));
  names.push_back(0);

  const std::size_t data_at = header;
  const std::size_t names_at = data_at + data.size();
  const std::size_t table_at = (names_at + names.size() + 7) & ~std::size_t{7};
  Bytes out(table_at + 3 * entry, 0);
  auto put = [&](std::size_t at, uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      out[at + (big_endian ? width - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
    }
  };
  out[0] = 0x7F, out[1] = 'E', out[2] = 'L', out[3] = 'F';
  out[4] = is64 ? 2 : 1;
  out[5] = big_endian ? 2 : 1;
  out[6] = 1;
  put(is64 ? 0x28 : 0x20, table_at, word);  // e_shoff
  put(is64 ? 0x3A : 0x2E, entry, 2);        // e_shentsize
  put(is64 ? 0x3C : 0x30, 3, 2);            // e_shnum
  put(is64 ? 0x3E : 0x32, 2, 2);            // e_shstrndx
  std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(data_at));
  std::copy(names.begin(), names.end(), out.begin() + static_cast<std::ptrdiff_t>(names_at));
  auto section = [&](std::size_t index, std::size_t name, uint32_t type, std::size_t at, std::size_t size) {
    const std::size_t base = table_at + index * entry;
    put(base, name, 4);
    put(base + 4, type, 4);
    put(base + (is64 ? 24 : 16), at, word);
    put(base + (is64 ? 32 : 20), size, word);
  };
  section(1, data_name, 1, data_at, data.size());     // SHT_PROGBITS
  section(2, names_name, 3, names_at, names.size());  // SHT_STRTAB
  return out;
}

// Offsets of the fields of ElfWith's 64-bit little-endian layout.
inline constexpr std::size_t kElf64SectionTableField = 0x28;

// A file in a fresh scratch folder, removed with the object.
class ScratchFile {
 public:
  explicit ScratchFile(const Bytes& contents, const std::string& name = "file") {
    dir_ = std::filesystem::temp_directory_path() / ("quorvel-version-" + std::to_string(Counter()++) + "-" +
                                                     std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / name).string();
    Rewrite(contents);
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Overwrites in place and then cuts: truncating to zero first would make
  // ext4 flush the file on every close, which makes sweeps crawl.
  void Rewrite(const Bytes& contents) const {
    if (!std::filesystem::exists(path_)) std::ofstream(path_, std::ios::binary);
    std::fstream(path_, std::ios::binary | std::ios::in | std::ios::out)
        .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    std::filesystem::resize_file(path_, contents.size());
  }

  const std::string& path() const { return path_; }
  std::string folder() const { return dir_.string(); }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  std::filesystem::path dir_;
  std::string path_;
};

inline Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorvel::testing
