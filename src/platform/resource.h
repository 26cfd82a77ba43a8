// Named blobs of data linked into the program (the service list, icons,
// styles): the counterpart of a module's RCDATA resources.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quorvel::platform {

struct ResourceEntry {
  std::string_view name;
  std::span<const std::byte> bytes;
};

// Called by the generated resource sources during static initialisation; the
// entries must live for the whole program. Returns false when the registry is
// full, in which case the entries stay unknown.
bool RegisterResources(std::span<const ResourceEntry> entries);

// The bytes of the resource of that exact name; an empty span when no
// resource of that name is linked in.
std::span<const std::byte> LoadResource(std::string_view name);

}  // namespace quorvel::platform
