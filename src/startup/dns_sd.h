// The switch that fills the DNS-SD slots (dnssd/dns_sd_interface.h) either
// from the platform library, bound at run time by name, or from the built-in
// multicast DNS stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "dnssd/dns_sd_interface.h"

namespace quorvel {

// What CurrentBackEnd and SelectBackEnd report.
constexpr std::uint16_t kNoBackEnd = 0;
constexpr std::uint16_t kPlatformLibrary = 1;
constexpr std::uint16_t kBuiltInStack = 2;

std::uint16_t CurrentBackEnd();
std::uint16_t SelectBackEnd(std::uint16_t mode);
bool BindPlatformLibrary();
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
