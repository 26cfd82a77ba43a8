// The numbers CurrentBackEnd gives, as the window tells the back-ends apart.
#pragma once

#include <cstdint>

namespace quorvel {

inline constexpr std::uint16_t kNoBackEndInUse = 0;
inline constexpr std::uint16_t kPlatformLibraryInUse = 1;
inline constexpr std::uint16_t kBuiltInStackInUse = 2;

}  // namespace quorvel
