#include "startup/avahi_binding.h"

namespace quorvel {

// Windows has no avahi: the platform library is dnssd.dll alone, and the
// switch never asks for slots that could not be loaded.
bool LoadAvahiClientLibrary() { return false; }

void UnloadAvahiClientLibrary() {}

bool AvahiClientDaemonAnswers() { return false; }

bool AvahiClientDaemonAway() { return false; }

DNSServiceSlots AvahiClientSlots() { return {}; }

}  // namespace quorvel
