/*
 * Forwards each call straight to the avahi back-end and keeps no state of its own, so the back-end
 * switch depends on the binding header alone.
 */
#include "startup/avahi_binding.h"

#include "avahibackend/avahi_api.h"

namespace quorvel {

bool LoadAvahiClientLibrary() { return LoadAvahiBackEnd(); }

void UnloadAvahiClientLibrary() { UnloadAvahiBackEnd(); }

bool AvahiClientDaemonAnswers() { return AvahiDaemonAnswers(); }

bool AvahiClientDaemonAway() { return AvahiDaemonAway(); }

DNSServiceSlots AvahiClientSlots() {
  // Filled by position, so the order must follow the members of DNSServiceSlots.
  return {AvahiServiceRefSockFD,   AvahiServiceProcessResult,    AvahiServiceRefDeallocate,
          AvahiServiceRegister,    AvahiServiceBrowse,           AvahiServiceResolve,
          AvahiServiceQueryRecord, AvahiServiceCreateConnection, AvahiServiceEnumerateDomains};
}

}  // namespace quorvel
