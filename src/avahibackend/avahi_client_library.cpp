/*
 * Opens avahi's two libraries at run time and fills one table of function pointers from them.
 * LoadClientLibrary builds the handles and the table aside and puts them in loaded only when
 * complete; Avahi() then hands that table to the rest of the back-end until UnloadClientLibrary
 * drops it.
 */
#include "avahibackend/avahi_client_library.h"

#include <cstdlib>
#include <memory>

#include "platform/dynamic_library.h"

namespace quorvel::avahi {

namespace {

constexpr const char* kCommonLibraryFile = "libavahi-common.so.3";
constexpr const char* kClientLibraryFile = "libavahi-client.so.3";

struct Loaded {
  std::unique_ptr<platform::DynamicLibrary> common;
  std::unique_ptr<platform::DynamicLibrary> client;
  ClientLibrary functions;
};

std::unique_ptr<Loaded> loaded;

// Function is deduced from the slot, so the untyped symbol takes the type the avahi header
// declares.
template <typename Function>
bool Bind(const platform::DynamicLibrary& library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(library.Symbol(name));
  return slot != nullptr;
}

}  // namespace

std::string ClientLibraryFile() {
  const char* chosen = std::getenv("QUORVEL_AVAHI_CLIENT_LIBRARY");
  // An empty variable counts as unset.
  return chosen != nullptr && *chosen != '\0' ? chosen : kClientLibraryFile;
}

bool LoadClientLibrary() {
  if (loaded) return true;
  auto candidate = std::make_unique<Loaded>();
  // Resident: the bus library under the client library keeps process-wide
  // state (its locks, what it frees only at its own shutdown) that unloading
  // would orphan.
  candidate->client = platform::DynamicLibrary::OpenResident(ClientLibraryFile());
  if (!candidate->client) return false;
  candidate->common = platform::DynamicLibrary::OpenResident(kCommonLibraryFile);
  if (!candidate->common) return false;
  bool complete = true;
  ClientLibrary& f = candidate->functions;
// Bind stands left of && so that it runs even after a miss: one missing name keeps complete false
// while the later ones are still looked up.
#define QUORVEL_AVAHI_BIND_COMMON(name) complete = Bind(*candidate->common, #name, f.name) && complete;
#define QUORVEL_AVAHI_BIND_CLIENT(name) complete = Bind(*candidate->client, #name, f.name) && complete;
  QUORVEL_AVAHI_COMMON_FUNCTIONS(QUORVEL_AVAHI_BIND_COMMON)
  QUORVEL_AVAHI_CLIENT_FUNCTIONS(QUORVEL_AVAHI_BIND_CLIENT)
#undef QUORVEL_AVAHI_BIND_COMMON
#undef QUORVEL_AVAHI_BIND_CLIENT
  if (!complete) return false;
  loaded = std::move(candidate);
  return true;
}

// References obtained from Avahi() dangle after this.
void UnloadClientLibrary() { loaded.reset(); }

bool ClientLibraryLoaded() { return loaded != nullptr; }

// Dereferences loaded unchecked, so a successful load must come first.
const ClientLibrary& Avahi() { return loaded->functions; }

}  // namespace quorvel::avahi
