/*
 * Wraps the Windows version calls and brings their results to VersionValue. QueryFileVersionInfo
 * returns a view into the caller's resource, so the vector must stay alive and unchanged while the
 * value is used. String values are remeasured, because their reported length can't be taken as a
 * byte count.
 */
#include <windows.h>

#include <cwchar>

#include "platform/version_resource.h"
#include "platform/wide_text_win.h"

namespace quorvel::platform {

namespace {

bool IsStringPath(std::string_view path) {
  constexpr std::string_view kStrings = "\\StringFileInfo\\";
  if (path.size() <= kStrings.size()) return false;
  for (std::size_t i = 0; i < kStrings.size(); ++i) {
    const char a = path[i];
    const char b = kStrings[i];
    if ((a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) != (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b)) return false;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> FileVersionInfo(const std::string& path) {
  const std::wstring file = Widen(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<uint8_t> resource(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, resource.data())) return {};
  return resource;
}

std::optional<VersionValue> QueryFileVersionInfo(std::span<const uint8_t> resource, std::string_view path) {
  if (resource.empty()) return std::nullopt;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(resource.data(), Widen(path).c_str(), &value, &length) || value == nullptr) return std::nullopt;
  const auto* begin = static_cast<const uint8_t*>(value);
  const uint8_t* end = resource.data() + resource.size();
  // The length is cut to the room left in the buffer, so a pointer outside it would make that
  // figure meaningless.
  if (begin < resource.data() || begin >= end) return std::nullopt;
  const std::size_t room = static_cast<std::size_t>(end - begin);
  if (!IsStringPath(path)) return VersionValue{{begin, std::min<std::size_t>(length, room)}, false};
  // A string's length counts characters, with or without its terminator:
  // the text runs to its first zero character, which is kept.
  const std::size_t characters = std::min<std::size_t>(length + 1, room / sizeof(wchar_t));
  const auto* text = static_cast<const wchar_t*>(value);
  // For a terminated "Abc" reported as 3 or 4 characters, used is 3 and 8 bytes are returned.
  const std::size_t used = wcsnlen(text, characters);
  // No zero character was found; the text is returned without one, and VersionText gives an empty
  // string for it.
  if (used == characters) return VersionValue{{begin, characters * sizeof(wchar_t)}, true};
  return VersionValue{{begin, (used + 1) * sizeof(wchar_t)}, true};
}

}  // namespace quorvel::platform
