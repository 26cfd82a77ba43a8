// Walking a version-information block (VS_VERSIONINFO): the tree of
// length-prefixed nodes that holds a program's fixed version record, its
// translation list and its string tables. Pure bytes in, values out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::platform {

// The fixed part (VS_FIXEDFILEINFO), decoded from its little-endian layout.
struct FixedFileInfo {
  uint32_t dwSignature = 0;
  uint32_t dwStrucVersion = 0;
  uint32_t dwFileVersionMS = 0;
  uint32_t dwFileVersionLS = 0;
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;
  uint32_t dwFileFlagsMask = 0;
  uint32_t dwFileFlags = 0;
  uint32_t dwFileOS = 0;
  uint32_t dwFileType = 0;
  uint32_t dwFileSubtype = 0;
  uint32_t dwFileDateMS = 0;
  uint32_t dwFileDateLS = 0;
};

inline constexpr std::size_t kFixedFileInfoSize = 52;
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// The value stored under a node of the block. Text values are UTF-16LE.
struct VersionValue {
  std::span<const uint8_t> bytes;
  bool text = false;
};

// Looks a backslash-separated path up in the block, as VerQueryValue does:
// "\" is the root's value, "\VarFileInfo\Translation" the translation list,
// "\StringFileInfo\040904E4\ProductName" one string. Keys compare without
// regard to ASCII case. A node whose lengths run past its parent, or whose
// key lacks its terminator, is never entered.
std::optional<VersionValue> QueryVersionValue(std::span<const uint8_t> block, std::string_view path);

// The fixed part, when the value is long enough and carries its signature.
std::optional<FixedFileInfo> DecodeFixedFileInfo(std::span<const uint8_t> value);

// A text value as UTF-8, up to its terminating zero character; empty when the
// value has no terminator inside its node.
std::string VersionText(const VersionValue& value);

}  // namespace quorvel::platform
