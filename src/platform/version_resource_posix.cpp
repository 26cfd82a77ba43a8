/*
 * Serves the version-resource interface with the portable block reader and walker, passing
 * arguments and results through unchanged.
 */
#include "platform/version_resource.h"

#include "platform/version_resource_file.h"

namespace quorvel::platform {

std::vector<uint8_t> FileVersionInfo(const std::string& path) { return ReadVersionBlock(path); }

std::optional<VersionValue> QueryFileVersionInfo(std::span<const uint8_t> resource, std::string_view path) {
  return QueryVersionValue(resource, path);
}

}  // namespace quorvel::platform
