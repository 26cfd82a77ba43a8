/*
 * Extracts the raw version block from an ELF file, a PE file or a compiled resource.
 * ReadVersionBlock opens a FileReader, picks the format by the first bytes and lends the reader to
 * ElfFile or PeFile. Both read their headers first, since the later lookups rely on the offsets
 * and counts stored there. Failures come back as an empty vector. VersionBlockFromRes works on
 * bytes in memory instead and shares only the type number and size cap.
 */
#include "platform/version_resource_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace quorvel::platform {

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVersionResourceId = 1;  // VS_VERSION_INFO

// Random access to a file whose every read is checked against its size.
class FileReader {
 public:
  // On any failure size_ stays 0, so a later read of one byte or more is refused without a
  // separate open check.
  explicit FileReader(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return;
    in_.open(path, std::ios::binary);
    if (in_) size_ = size;
  }

  uint64_t size() const { return size_; }

  bool Read(uint64_t offset, std::size_t count, void* out) {
    // Subtracting after the first test avoids the wrap that offset + count could suffer with
    // offsets taken from the file.
    if (offset > size_ || count > size_ - offset) return false;
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    if (!in_) {
      // The stream's error state would make later reads fail too, so it is cleared.
      in_.clear();
      return false;
    }
    return true;
  }

  // Assembles the number byte by byte, so the host's own byte order doesn't matter. Bytes 12 34
  // give 0x3412, or 0x1234 when big_endian is set. Widths above 8 are refused.
  std::optional<uint64_t> Uint(uint64_t offset, std::size_t width, bool big_endian = false) {
    uint8_t bytes[8];
    if (width > sizeof bytes || !Read(offset, width, bytes)) return std::nullopt;
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t shift = 8 * (big_endian ? width - 1 - i : i);
      value |= static_cast<uint64_t>(bytes[i]) << shift;
    }
    return value;
  }

  // Gives all count bytes or none. The buffer is allocated before the range check, so callers
  // bound count first.
  std::vector<uint8_t> Bytes(uint64_t offset, std::size_t count) {
    std::vector<uint8_t> bytes(count);
    if (!Read(offset, count, bytes.data())) return {};
    return bytes;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

// Where the fields of the ELF file header and section headers lie.
struct ElfLayout {
  std::size_t word;  // width of addresses, offsets and sizes
  std::size_t shoff_at, shentsize_at, shnum_at, shstrndx_at;
  std::size_t entry_size, type_at, offset_at, size_at, link_at;
};
// The first number is the field width, the next four are offsets in the file header, and the rest
// are the size of a section header and offsets within it.
constexpr ElfLayout kElf32{4, 0x20, 0x2E, 0x30, 0x32, 40, 4, 16, 20, 24};
constexpr ElfLayout kElf64{8, 0x28, 0x3A, 0x3C, 0x3E, 64, 4, 24, 32, 40};
// Sections of this type take no space in the file, so their offset leads to no data.
constexpr uint32_t kShtNobits = 8;
// Marks a string-table index too large for its 16-bit field; the real one is then in the link
// field of section 0.
constexpr uint64_t kShnXindex = 0xFFFF;

// A section header widened to fit both classes. name is an offset into the section-name table, not
// an index.
struct ElfSection {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

// The layout and byte order are fixed at construction, so the same code reads 32-bit and 64-bit
// files of either byte order. The reader and layout must outlive the object.
class ElfFile {
 public:
  ElfFile(FileReader& file, const ElfLayout& layout, bool big_endian)
      : file_(file), layout_(layout), big_(big_endian) {}

  std::vector<uint8_t> VersionBlock() {
    if (!ReadHeader()) return {};
    const auto names = Section(shstrndx_);
    if (!names) return {};
    for (uint64_t i = 0; i < shnum_; ++i) {
      const auto section = Section(i);
      if (!section || section->type == kShtNobits || section->size == 0) continue;
      if (!NameIs(*names, section->name, kVersionSectionName)) continue;
      const auto size = static_cast<std::size_t>(std::min<uint64_t>(section->size, kMaxVersionBlock));
      return file_.Bytes(section->offset, size);
    }
    return {};
  }

 private:
  std::optional<uint64_t> Field(uint64_t offset, std::size_t width) { return file_.Uint(offset, width, big_); }

  bool ReadHeader() {
    const auto shoff = Field(layout_.shoff_at, layout_.word);
    const auto shentsize = Field(layout_.shentsize_at, 2);
    const auto shnum = Field(layout_.shnum_at, 2);
    const auto shstrndx = Field(layout_.shstrndx_at, 2);
    if (!shoff || !shentsize || !shnum || !shstrndx) return false;
    // An offset of 0 means the file has no section headers. Entries larger than expected are
    // accepted, as the stride comes from the file; the lower bound also keeps the division below
    // from dividing by zero.
    if (*shoff == 0 || *shoff >= file_.size() || *shentsize < layout_.entry_size) return false;
    shoff_ = *shoff;
    shentsize_ = *shentsize;
    // No more headers than the file can hold, so the scan is bounded.
    const uint64_t room = (file_.size() - shoff_) / shentsize_;
    // Section refuses indexes at or past shnum_, so it needs a provisional count before section 0
    // can be read.
    shnum_ = room;
    const auto first = Section(0);
    if (!first) return false;
    // Files with very many sections keep the real count and string-table
    // index in section 0.
    shnum_ = std::min(*shnum == 0 ? first->size : *shnum, room);
    shstrndx_ = *shstrndx == kShnXindex ? first->link : *shstrndx;
    return true;
  }

  std::optional<ElfSection> Section(uint64_t index) {
    if (index >= shnum_) return std::nullopt;
    const uint64_t at = shoff_ + index * shentsize_;
    const auto name = Field(at, 4);
    const auto type = Field(at + layout_.type_at, 4);
    const auto offset = Field(at + layout_.offset_at, layout_.word);
    const auto size = Field(at + layout_.size_at, layout_.word);
    const auto link = Field(at + layout_.link_at, 4);
    if (!name || !type || !offset || !size || !link) return std::nullopt;
    return ElfSection{static_cast<uint32_t>(*name), static_cast<uint32_t>(*type), *offset, *size,
                      static_cast<uint32_t>(*link)};
  }

  bool NameIs(const ElfSection& names, uint32_t name, std::string_view wanted) {
    // Reading the terminator too makes the match exact: a longer name with the same beginning has
    // another character there.
    const std::size_t length = wanted.size() + 1;  // with its terminator
    if (name >= names.size || length > names.size - name) return false;
    const auto bytes = file_.Bytes(names.offset + name, length);
    return bytes.size() == length && bytes.back() == 0 && std::memcmp(bytes.data(), wanted.data(), wanted.size()) == 0;
  }

  FileReader& file_;
  const ElfLayout& layout_;
  bool big_;
  uint64_t shoff_ = 0;
  uint64_t shentsize_ = 0;
  uint64_t shnum_ = 0;
  uint64_t shstrndx_ = 0;
};

std::vector<uint8_t> ElfVersionBlock(FileReader& file) {
  uint8_t ident[6];
  if (!file.Read(0, sizeof ident, ident)) return {};
  const uint8_t elf_class = ident[4];
  const uint8_t data = ident[5];
  // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 is big-endian.
  if ((elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) return {};
  ElfFile elf(file, elf_class == 2 ? kElf64 : kElf32, data == 2);
  return elf.VersionBlock();
}

struct PeSection {
  uint64_t virtual_address = 0;
  uint64_t raw_size = 0;
  uint64_t raw_offset = 0;
};

// The resource tree is addressed as in the loaded image, so ReadHeaders must fill sections_ before
// Map, and with it Entry, can find anything.
class PeFile {
 public:
  explicit PeFile(FileReader& file) : file_(file) {}

  std::vector<uint8_t> VersionBlock() {
    if (!ReadHeaders()) return {};
    // The resource tree has three levels: type, name, language.
    const auto by_type = Entry(resource_rva_, kRtVersion, false);
    if (!by_type || !by_type->is_directory) return {};
    // Offsets in the tree count from the start of the resource directory. Identifier 1 is
    // preferred, but another is accepted.
    const auto by_name = Entry(resource_rva_ + by_type->offset, kVersionResourceId, true);
    if (!by_name || !by_name->is_directory) return {};
    // No language is asked for, so the first one listed is used.
    const auto by_language = Entry(resource_rva_ + by_name->offset, std::nullopt, true);
    if (!by_language || by_language->is_directory) return {};
    const auto data = Map(resource_rva_ + by_language->offset, 16);
    if (!data) return {};
    const auto data_rva = file_.Uint(*data, 4);
    const auto data_size = file_.Uint(*data + 4, 4);
    if (!data_rva || !data_size) return {};
    const auto size = static_cast<std::size_t>(std::min<uint64_t>(*data_size, kMaxVersionBlock));
    // Unlike the offsets in the tree, this address is relative to the image, so resource_rva_ must
    // not be added.
    const auto at = Map(*data_rva, size);
    return at ? file_.Bytes(*at, size) : std::vector<uint8_t>{};
  }

 private:
  struct DirectoryEntry {
    uint64_t offset = 0;
    bool is_directory = false;
  };

  bool ReadHeaders() {
    const auto pe_at = file_.Uint(0x3C, 4);
    if (!pe_at) return false;
    const auto signature = file_.Uint(*pe_at, 4);
    if (!signature || *signature != 0x00004550) return false;  // "PE\0\0"
    const uint64_t coff = *pe_at + 4;
    const auto sections = file_.Uint(coff + 2, 2);
    const auto optional_size = file_.Uint(coff + 16, 2);
    const uint64_t optional_at = coff + 20;
    const auto magic = file_.Uint(optional_at, 2);
    if (!sections || !optional_size || !magic) return false;
    std::size_t count_at = 0;
    if (*magic == 0x10B) {
      count_at = 92;  // PE32
    } else if (*magic == 0x20B) {
      count_at = 108;  // PE32+
    } else {
      return false;
    }
    constexpr std::size_t kResourceDirectory = 2;
    // Past the count come 8-byte entries, of which two precede the resource one: 92 + 4 + 16 = 112
    // for PE32, 128 for PE32+.
    const std::size_t directory_at = count_at + 4 + 8 * kResourceDirectory;
    const auto directories = file_.Uint(optional_at + count_at, 4);
    if (!directories || *directories <= kResourceDirectory || directory_at + 8 > *optional_size) return false;
    const auto rva = file_.Uint(optional_at + directory_at, 4);
    if (!rva || *rva == 0) return false;
    resource_rva_ = *rva;
    return ReadSections(optional_at + *optional_size, *sections);
  }

  bool ReadSections(uint64_t table_at, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = table_at + 40 * i;
      const auto address = file_.Uint(at + 12, 4);
      const auto raw_size = file_.Uint(at + 16, 4);
      const auto raw_offset = file_.Uint(at + 20, 4);
      if (!address || !raw_size || !raw_offset) return false;
      sections_.push_back(PeSection{*address, *raw_size, *raw_offset});
    }
    return !sections_.empty();
  }

  // The file offset of `count` bytes at a relative virtual address, when one
  // section's data in the file holds them all.
  std::optional<uint64_t> Map(uint64_t rva, uint64_t count) {
    for (const auto& section : sections_) {
      if (rva < section.virtual_address) continue;
      const uint64_t into = rva - section.virtual_address;
      if (into > section.raw_size || count > section.raw_size - into) continue;
      // With a section at address 0x3000 whose data starts at 0x800, address 0x3010 gives 0x810.
      return section.raw_offset + into;
    }
    return std::nullopt;
  }

  // The entry with numeric identifier `id` in the directory at `rva`; when
  // `first_otherwise`, the first entry if none has that identifier.
  std::optional<DirectoryEntry> Entry(uint64_t rva, std::optional<uint32_t> id, bool first_otherwise) {
    const auto header = Map(rva, 16);
    if (!header) return std::nullopt;
    const auto named = file_.Uint(*header + 12, 2);
    const auto numbered = file_.Uint(*header + 14, 2);
    if (!named || !numbered) return std::nullopt;
    const uint64_t count = *named + *numbered;
    // The entries lie together after the header; one mapping covers them all.
    const auto entries = Map(rva + 16, 8 * count);
    if (!entries) return std::nullopt;
    std::optional<DirectoryEntry> first;
    for (uint64_t i = 0; i < count; ++i) {
      const auto name = file_.Uint(*entries + 8 * i, 4);
      const auto target = file_.Uint(*entries + 8 * i + 4, 4);
      if (!name || !target) return std::nullopt;
      // The top bit tells a subdirectory from a data entry; the other 31 bits are the offset, so
      // 0x80000030 is a directory at 0x30.
      const DirectoryEntry entry{*target & 0x7FFFFFFF, (*target & 0x80000000) != 0};
      if (!first) first = entry;
      // Entries named by a string have the top bit set in this field, so they can't equal the
      // small identifiers used here.
      if (id && *name == *id) return entry;
    }
    return first_otherwise ? first : std::nullopt;
  }

  FileReader& file_;
  uint64_t resource_rva_ = 0;
  std::vector<PeSection> sections_;
};

uint32_t ReadLe32(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

std::vector<uint8_t> ReadVersionBlock(const std::string& path) {
  FileReader file(path);
  uint8_t magic[4];
  if (!file.Read(0, sizeof magic, magic)) return {};
  if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') return ElfVersionBlock(file);
  if (magic[0] == 'M' && magic[1] == 'Z') return PeFile(file).VersionBlock();
  return {};
}

std::vector<uint8_t> VersionBlockFromRes(std::span<const uint8_t> res) {
  // Each entry: DataSize, HeaderSize, type, name, ..., then the data; entries
  // start on 32-bit boundaries.
  constexpr std::size_t kMinHeader = 16;
  std::size_t pos = 0;
  while (pos + kMinHeader <= res.size()) {
    const uint64_t data_size = ReadLe32(res, pos);
    const uint64_t header_size = ReadLe32(res, pos + 4);
    // Both sizes are 32 bits wide but held in 64, so their sum can't wrap. The minimum header size
    // also makes each pass move forward.
    if (header_size < kMinHeader || header_size + data_size > res.size() - pos) return {};
    // 0xFFFF marks a type given by number; otherwise a name string starts here.
    const bool numbered_type = res[pos + 8] == 0xFF && res[pos + 9] == 0xFF;
    const uint32_t type = static_cast<uint32_t>(res[pos + 10] | (res[pos + 11] << 8));
    const std::size_t data_at = pos + static_cast<std::size_t>(header_size);
    if (numbered_type && type == kRtVersion && data_size <= kMaxVersionBlock) {
      return {res.begin() + static_cast<std::ptrdiff_t>(data_at),
              res.begin() + static_cast<std::ptrdiff_t>(data_at + data_size)};
    }
    // Rounds up to a multiple of four: data ending at 45 puts the next entry at 48.
    pos = (data_at + static_cast<std::size_t>(data_size) + 3) & ~static_cast<std::size_t>(3);
  }
  return {};
}

}  // namespace quorvel::platform
