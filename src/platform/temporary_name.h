// The name of the temporary a file replacement writes first: ".<name>."
// and six ASCII letters and digits, beside its target.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// Each try meets a name someone else holds only by chance or by a plant; a
// few tries tell the two apart.
inline constexpr int kTemporaryAttempts = 16;

// The next ending to try: the planted one (tests), else a random one.
std::string TemporaryEnding(const std::function<std::string()>& planted);

// Whether a folder entry is a temporary of the target whose temporaries
// begin with `prefix` (".<name>.").
bool IsTemporaryOf(std::string_view entry, std::string_view prefix);
bool IsTemporaryOf(std::wstring_view entry, std::wstring_view prefix);

}  // namespace quorvel::platform
