/*
 * Names the service to start on Windows, as a constant string.
 */
#include "platform/dnssd_service_name.h"

namespace quorvel::platform {

const char* DnsSdServiceName() { return "Bonjour Service"; }

}  // namespace quorvel::platform
