#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace quorvel::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& file) {
  if (file.empty()) return nullptr;
  // RTLD_LOCAL: the library's names must not satisfy anyone else's look-ups.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

std::string DnsSdLibraryFile() {
  const char* chosen = std::getenv("QUORVEL_DNSSD_LIBRARY");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return "libdns_sd.so.1";
}

void PrepareDnsSdLibraryLoad() {
  // The compatibility library otherwise writes a warning to stderr on every use.
  setenv("AVAHI_COMPAT_NOWARN", "1", 1);
}

}  // namespace quorvel::platform
