// The switch that fills the DNS-SD slots (dnssd/dns_sd_interface.h) either
// from the platform library, bound at run time by name, or from the built-in
// multicast DNS stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "dnssd/dns_sd_interface.h"
#include "startup/service_slots.h"

namespace quorvel {

// What CurrentBackEnd and SelectBackEnd report.
constexpr std::uint16_t kNoBackEnd = 0;
constexpr std::uint16_t kPlatformLibrary = 1;
constexpr std::uint16_t kBuiltInStack = 2;

// The back-end modes SelectBackEnd takes (FORCE=n on the command line,
// ForcedMode): any 16-bit number, these five and every one above them.
enum BackEndMode : std::uint16_t {
  kModeDefault = 0,  // as kModePlatformLibraryFirst
  kModePlatformLibraryFirst = 1,
  kModeBuiltInFirst = 2,
  kModePlatformLibraryOnly = 3,
  kModeBuiltInOnly = 4,
  kModeNoBackEnd = 5,  // and every mode above: no back-end at all
};

std::uint16_t CurrentBackEnd();
std::uint16_t SelectBackEnd(std::uint16_t mode);
// Binds the platform library: on Linux avahi's own client library where it
// loads and avahi-daemon answers; else a libdns_sd.so.1 bound by the 25
// names that is not avahi's compatibility library (that one only where the
// client library is missing); else, when none answers, the first that loaded.
// A library named by QUORVEL_DNSSD_LIBRARY (tests) is the only one tried.
bool BindPlatformLibrary();
// Whether the bound platform library's service answered when it was bound.
// Modes 0 to 2 count a library whose service does not answer as not there.
bool PlatformLibraryAnswers();
// Whether the platform library's service went away while in use and the
// library waits for it to come back (browsing resumes then by itself).
bool BackEndAway();
bool UseBuiltInBackEnd();
void ReleaseBackEnd();

// The names the platform library must export, in the order they are looked up.
constexpr std::size_t kPlatformLibraryNameCount = 25;
extern const std::array<const char*, kPlatformLibraryNameCount> kPlatformLibraryNames;

// Looks the names up in order through lookUp and stops at the first one it
// does not find (later entries of found stay null). True when all were found.
bool LookUpPlatformLibraryNames(const std::function<void*(const char*)>& lookUp,
                                std::array<void*, kPlatformLibraryNameCount>& found);

}  // namespace quorvel
