#include "startup/avahi_binding.h"

namespace quorvel {

// Windows has no avahi: the platform library is dnssd.dll alone.
bool LoadAvahiClientLibrary() { return false; }

void UnloadAvahiClientLibrary() {}

bool AvahiClientDaemonAnswers() { return false; }

void InstallAvahiClientSlots() {}

}  // namespace quorvel
