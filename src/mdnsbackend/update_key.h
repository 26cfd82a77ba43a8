// The TSIG key that signs the built-in back-end's DNS updates, if the user
// named one (--tsig-key FILE). Set before a registration starts; a
// registration copies it when it starts.
#pragma once

#include <optional>

#include "dnswire/tsig_key.h"

namespace quorvel {

void SetUpdateKey(std::optional<TsigKey> key);
std::optional<TsigKey> UpdateKey();

}  // namespace quorvel
