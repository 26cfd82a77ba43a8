// Avahi's own client library as the platform library, where the system has
// one (Linux): loaded, asked whether its daemon answers, and installed in the
// nine slots by the back-end switch.
#pragma once

#include "startup/service_slots.h"

namespace quorvel {

// False where there is no such library.
bool LoadAvahiClientLibrary();
void UnloadAvahiClientLibrary();
// Only while the library is loaded.
bool AvahiClientDaemonAnswers();
// Whether the daemon went away while the library waits for it.
bool AvahiClientDaemonAway();
DNSServiceSlots AvahiClientSlots();

}  // namespace quorvel
