// The version resource of a program file through the platform's own reader:
// GetFileVersionInfo and VerQueryValue on Windows; elsewhere the block that
// ReadVersionBlock finds in an ELF or PE file, walked by QueryVersionValue.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/version_block.h"

namespace quorvel::platform {

// The file's whole version resource; empty when it has none or cannot be read.
std::vector<uint8_t> FileVersionInfo(const std::string& path);

// A value of a resource that FileVersionInfo returned, by its path ("\",
// "\VarFileInfo\Translation", "\StringFileInfo\040904E4\ProductName").
// Values under "\StringFileInfo" are text.
std::optional<VersionValue> QueryFileVersionInfo(std::span<const uint8_t> resource, std::string_view path);

}  // namespace quorvel::platform
