#include "platform/resource.h"

#include <array>

namespace quorvel::platform {

namespace {

// Constant-initialised, so registration from other translation units' static
// initialisers works whatever order the linker gives them.
constexpr std::size_t kMaxBlocks = 64;
constinit std::array<std::span<const ResourceEntry>, kMaxBlocks> g_blocks{};
constinit std::size_t g_blockCount = 0;

}  // namespace

bool RegisterResources(std::span<const ResourceEntry> entries) {
  if (g_blockCount >= kMaxBlocks) return false;
  g_blocks[g_blockCount++] = entries;
  return true;
}

std::span<const std::byte> LoadResource(std::string_view name) {
  for (std::size_t block = 0; block < g_blockCount; ++block) {
    for (const ResourceEntry& entry : g_blocks[block]) {
      if (entry.name == name) return entry.bytes;
    }
  }
  return {};
}

}  // namespace quorvel::platform
