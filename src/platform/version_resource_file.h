// Finding the version-information block in a program file: an ELF file keeps
// it in a section of its own, a PE file in its RT_VERSION resource. These are
// file formats, not system calls, so the same code serves every platform.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel::platform {

inline constexpr char kVersionSectionName[] = ".quorvel_version";

// A version block's root length is 16 bits wide, so no block is longer.
inline constexpr std::size_t kMaxVersionBlock = 0xFFFF;

// The block of the named ELF or PE file; empty when the file is missing,
// unreadable, of another kind, or holds no block.
std::vector<uint8_t> ReadVersionBlock(const std::string& path);

// The RT_VERSION data of a compiled resource file (.res); empty when none.
std::vector<uint8_t> VersionBlockFromRes(std::span<const uint8_t> res);

}  // namespace quorvel::platform
