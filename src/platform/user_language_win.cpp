/*
 * Takes the user's default language straight from the Windows call.
 */
#include <windows.h>

#include "platform/user_language.h"

namespace quorvel::platform {

uint16_t UserDefaultLangID() { return ::GetUserDefaultLangID(); }

}  // namespace quorvel::platform
