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

// 0 none, 1 platform library, 2 built-in stack.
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
