/*
 * Asks Windows for the running module's file name with a growing buffer, then cuts the folder from
 * the answer; a failure ends as an empty string.
 */
#include <windows.h>

#include <string>

#include "platform/executable_path.h"
#include "platform/wide_text_win.h"

namespace quorvel::platform {

namespace {
// Paths longer than MAX_PATH exist; the buffer doubles up to this.
constexpr DWORD kLongestPath = 32768;
}  // namespace

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer's size means the name was cut, so a smaller one is required;
    // otherwise 260 grows to 520, 1040 and so on.
    if (length < path.size()) {
      path.resize(length);
      return Narrow(path);
    }
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  const auto separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace quorvel::platform
