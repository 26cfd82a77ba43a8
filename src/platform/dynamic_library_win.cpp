#include <windows.h>

#include <cstdlib>

#include "platform/dynamic_library.h"
#include "platform/wide_text_win.h"

namespace quorvel::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& file) {
  if (file.empty()) return nullptr;
  // No box when the file is missing or damaged: the caller decides what to say.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryW(Widen(file).c_str());
  SetErrorMode(previous);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string DnsSdLibraryFile() {
  const char* chosen = std::getenv("QUORVEL_DNSSD_LIBRARY");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return "dnssd.dll";
}

void PrepareDnsSdLibraryLoad() {}

}  // namespace quorvel::platform
