#include "console/service_failure_notice.h"

#include "platform/dnssd_service_name.h"

namespace quorvel {

const char* const kServiceFailureCaption = "DNS-SD service not answering!";

std::string ServiceFailureText(DNSServiceErrorType code, const std::string& productName) {
  return "The DNS-SD library is installed, but its service does not answer (error " + std::to_string(code) +
         "), so no services can be listed. Start " + platform::DnsSdServiceName() + ", or start " + productName +
         " with FORCE=4 to use its built-in mDNS.";
}

const char* const kStackFailureCaption = "mDNS not listening!";

std::string StackFailureText(const std::string& reason) {
  return "The built-in mDNS stack cannot listen on the network: " + reason +
         ". Services appear once an interface that can carry multicast is up.";
}

}  // namespace quorvel
