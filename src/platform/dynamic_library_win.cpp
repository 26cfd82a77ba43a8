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

std::unique_ptr<DynamicLibrary> DynamicLibrary::OpenResident(const std::string& file) {
  auto library = Open(file);
  // Pinned: the module stays mapped after FreeLibrary, as its state may outlive us.
  HMODULE pinned = nullptr;
  if (library != nullptr)
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(library->handle_), &pinned);
  return library;
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// The libraries that must not be taken for the platform library are ELF
// ones; a DLL's imports are never asked about.
bool DynamicLibrary::Needs(const std::string&) const { return false; }

std::string DnsSdLibraryFile() {
  const char* chosen = std::getenv("QUORVEL_DNSSD_LIBRARY");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return "dnssd.dll";
}

bool DnsSdLibraryChosen() {
  const char* chosen = std::getenv("QUORVEL_DNSSD_LIBRARY");
  return chosen != nullptr && *chosen != '\0';
}

void PrepareDnsSdLibraryLoad() {}

}  // namespace quorvel::platform
