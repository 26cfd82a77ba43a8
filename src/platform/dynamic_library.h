// Run-time loading of a shared library by file name and look-up of its
// exported names. The library stays loaded for as long as the object lives.
#pragma once

#include <memory>
#include <string>

namespace quorvel::platform {

class DynamicLibrary {
 public:
  // Null when the file is missing or is not a loadable library.
  static std::unique_ptr<DynamicLibrary> Open(const std::string& file);
  // The same for a library that must stay in memory once loaded, because it
  // keeps process-wide state that unloading would orphan (libdbus under
  // avahi's client library); releasing the object gives up only the handle.
  static std::unique_ptr<DynamicLibrary> OpenResident(const std::string& file);

  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported name, or null when the library lacks it.
  void* Symbol(const char* name) const;

  // Whether the library itself names `soname` among the libraries it needs.
  bool Needs(const std::string& soname) const;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  static std::unique_ptr<DynamicLibrary> OpenWith(const std::string& file, int flags);
  void* handle_;
};

// The platform DNS-SD library's file name: "dnssd.dll" on Windows,
// "libdns_sd.so.1" elsewhere, unless QUORVEL_DNSSD_LIBRARY names another file.
std::string DnsSdLibraryFile();

// Whether QUORVEL_DNSSD_LIBRARY names the file: tests offer a library of
// their own, which is then the only platform library tried.
bool DnsSdLibraryChosen();

// Whatever the platform library needs in the environment before it is loaded.
void PrepareDnsSdLibraryLoad();

}  // namespace quorvel::platform
