#include "platform/dnssd_service_name.h"

namespace quorvel::platform {

// libdns_sd.so.1 is Avahi's compatibility library; it talks to this daemon.
const char* DnsSdServiceName() { return "avahi-daemon"; }

}  // namespace quorvel::platform
