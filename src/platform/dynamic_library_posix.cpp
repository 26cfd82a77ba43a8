#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>

namespace quorvel::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::OpenWith(const std::string& file, int flags) {
  if (file.empty()) return nullptr;
  // RTLD_LOCAL: the library's names must not satisfy anyone else's look-ups.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | flags);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& file) { return OpenWith(file, 0); }

std::unique_ptr<DynamicLibrary> DynamicLibrary::OpenResident(const std::string& file) {
  return OpenWith(file, RTLD_NODELETE);
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

bool DynamicLibrary::Needs(const std::string& soname) const {
  link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr) return false;
  ElfW(Addr) strings = 0;
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
  }
  if (strings == 0) return false;
  // The loader turns the section's addresses into absolute ones where the
  // section is writable; where it is not, they are offsets from the base.
  if (strings < map->l_addr) strings += map->l_addr;
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag != DT_NEEDED) continue;
    if (soname == reinterpret_cast<const char*>(strings + entry->d_un.d_val)) return true;
  }
  return false;
}

std::string DnsSdLibraryFile() {
  const char* chosen = std::getenv("QUORVEL_DNSSD_LIBRARY");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return "libdns_sd.so.1";
}

bool DnsSdLibraryChosen() {
  const char* chosen = std::getenv("QUORVEL_DNSSD_LIBRARY");
  return chosen != nullptr && *chosen != '\0';
}

void PrepareDnsSdLibraryLoad() {
  // The compatibility library otherwise writes a warning to stderr on every use.
  setenv("AVAHI_COMPAT_NOWARN", "1", 1);
}

}  // namespace quorvel::platform
