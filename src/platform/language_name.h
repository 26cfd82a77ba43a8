// English names of Windows language identifiers, as VerLanguageName gives them.
// The table serves Windows too: Wine's VerLanguageName names only the primary
// language ("English"), so the program would say other names there.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::platform {

// The name of the language in the low 16 bits of `language` (a translation
// identifier keeps its code page in the high 16 bits); "Language Neutral" for
// 0 and for identifiers outside the table.
std::string VerLanguageName(uint32_t language);

}  // namespace quorvel::platform
