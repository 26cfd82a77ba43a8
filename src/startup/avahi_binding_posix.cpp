#include "startup/avahi_binding.h"

#include "avahibackend/avahi_api.h"

namespace quorvel {

bool LoadAvahiClientLibrary() { return LoadAvahiBackEnd(); }

void UnloadAvahiClientLibrary() { UnloadAvahiBackEnd(); }

bool AvahiClientDaemonAnswers() { return AvahiDaemonAnswers(); }

void InstallAvahiClientSlots() {
  DNSServiceRefSockFD = AvahiServiceRefSockFD;
  DNSServiceProcessResult = AvahiServiceProcessResult;
  DNSServiceRefDeallocate = AvahiServiceRefDeallocate;
  DNSServiceRegister = AvahiServiceRegister;
  DNSServiceBrowse = AvahiServiceBrowse;
  DNSServiceResolve = AvahiServiceResolve;
  DNSServiceQueryRecord = AvahiServiceQueryRecord;
}

}  // namespace quorvel
