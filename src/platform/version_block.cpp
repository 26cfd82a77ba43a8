/*
 * Parses a version block without copying it. ParseNode turns an offset into a Node of checked
 * bounds, FindChild steps through the siblings, and QueryVersionValue descends one key at a time
 * from the root. The returned bytes are a view into the caller's block, so that block must outlive
 * them. DecodeFixedFileInfo and VersionText then interpret such a value.
 */
#include "platform/version_block.h"

#include <array>
#include <vector>

#include "platform/utf8_text.h"

namespace quorvel::platform {

namespace {

constexpr std::size_t kNodeHeader = 6;  // wLength, wValueLength, wType
constexpr uint16_t kTextType = 1;

// The caller must make sure that both bytes exist; nothing is checked here.
uint16_t ReadU16(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t ReadU32(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint32_t>(ReadU16(bytes, at)) | (static_cast<uint32_t>(ReadU16(bytes, at + 2)) << 16);
}

// Nodes are aligned to 32 bits from the start of the block.
std::size_t Align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// Offsets count from the start of the whole block, not of the node, since alignment does too. Once
// parsed, none lies beyond end.
struct Node {
  std::size_t end = 0;
  std::size_t key_begin = 0;
  std::size_t key_end = 0;  // at the terminating zero character
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  // False when the stated length runs past the node. The value then can't be queried, and with
  // value_end at the node's end there are no children either.
  bool value_fits = false;
  bool text = false;
  std::size_t children_begin = 0;
};

// Reads the node at `at`, which must lie wholly before `limit`.
std::optional<Node> ParseNode(std::span<const uint8_t> block, std::size_t at, std::size_t limit) {
  if (limit > block.size() || at > limit || limit - at < kNodeHeader) return std::nullopt;
  const std::size_t length = ReadU16(block, at);
  if (length < kNodeHeader || length > limit - at) return std::nullopt;
  Node node;
  node.end = at + length;
  node.key_begin = at + kNodeHeader;
  std::size_t pos = node.key_begin;
  while (pos + 2 <= node.end && ReadU16(block, pos) != 0) pos += 2;
  if (pos + 2 > node.end) return std::nullopt;
  node.key_end = pos;
  node.text = ReadU16(block, at + 4) == kTextType;
  const std::size_t value_length = ReadU16(block, at + 2);
  // A text length is taken as UTF-16 units and so doubled.
  const std::size_t value_bytes = node.text ? value_length * 2 : value_length;
  // Padding may reach past a node that ends right after its key, so the offset is held to the end.
  node.value_begin = std::min(Align4(pos + 2), node.end);
  node.value_fits = value_bytes <= node.end - node.value_begin;
  node.value_end = node.value_fits ? node.value_begin + value_bytes : node.end;
  if (node.text && value_length > 0) {
    // Writers disagree on whether a string's length counts characters or
    // bytes; a string node is a leaf, so its text runs to the node's end.
    node.value_end = node.end;
    node.value_fits = true;
  }
  node.children_begin = std::min(Align4(node.value_end), node.end);
  return node;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool KeyEquals(std::span<const uint8_t> block, const Node& node, std::string_view key) {
  if ((node.key_end - node.key_begin) / 2 != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const uint16_t unit = ReadU16(block, node.key_begin + 2 * i);
    // Units beyond ASCII can't match, and this check keeps the narrowing to char from dropping
    // bits.
    if (unit > 0x7F) return false;
    if (AsciiLower(static_cast<char>(unit)) != AsciiLower(key[i])) return false;
  }
  return true;
}

std::optional<Node> FindChild(std::span<const uint8_t> block, const Node& parent, std::string_view key) {
  std::size_t pos = parent.children_begin;
  // Every node is at least kNodeHeader bytes long, so the walk ends.
  while (pos < parent.end) {
    // The parent's end is the limit, so a child can't claim bytes of its parent's sibling.
    const auto child = ParseNode(block, pos, parent.end);
    // A malformed child ends the search, since its length is needed to find the next.
    if (!child) return std::nullopt;
    if (KeyEquals(block, *child, key)) return child;
    pos = Align4(child->end);
  }
  return std::nullopt;
}

// Empty parts are dropped, so "\" gives no keys and the query stays at the root.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('\\');
    const auto part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

std::optional<VersionValue> QueryVersionValue(std::span<const uint8_t> block, std::string_view path) {
  auto node = ParseNode(block, 0, block.size());
  if (!node) return std::nullopt;
  for (const auto key : SplitPath(path)) {
    node = FindChild(block, *node, key);
    if (!node) return std::nullopt;
  }
  if (!node->value_fits) return std::nullopt;
  return VersionValue{block.subspan(node->value_begin, node->value_end - node->value_begin), node->text};
}

std::optional<FixedFileInfo> DecodeFixedFileInfo(std::span<const uint8_t> value) {
  // Longer input is accepted; only the first 52 bytes are read.
  if (value.size() < kFixedFileInfoSize) return std::nullopt;
  std::array<uint32_t, kFixedFileInfoSize / 4> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = ReadU32(value, 4 * i);
  if (words[0] != kFixedFileInfoSignature) return std::nullopt;
  return FixedFileInfo{words[0], words[1], words[2], words[3],  words[4],  words[5], words[6],
                       words[7], words[8], words[9], words[10], words[11], words[12]};
}

std::string VersionText(const VersionValue& value) {
  std::vector<uint16_t> units;
  // A last odd byte is ignored.
  for (std::size_t at = 0; at + 2 <= value.bytes.size(); at += 2) {
    const uint16_t unit = ReadU16(value.bytes, at);
    if (unit == 0) return text::Utf16ToUtf8(units);
    units.push_back(unit);
  }
  return {};
}

}  // namespace quorvel::platform
