#include <windows.h>

#include "platform/wide_text_win.h"

// windows.h names its own OutputDebugString as a macro.
#undef OutputDebugString

#include "platform/debug_output.h"

namespace quorvel::platform {

void OutputDebugString(std::string_view text) {
  // One call per line: the debugger shows it whole.
  const std::wstring line = Widen(text) + L"\n";
  OutputDebugStringW(line.c_str());
}

}  // namespace quorvel::platform
