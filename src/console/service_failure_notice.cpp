/*
 * Words the two failure notices for a caption and a text, and prints the console's own lines to
 * stderr. Each Say function first takes the pending failure and prints nothing when there is none.
 */
#include "console/service_failure_notice.h"

#include <cstdio>

#include "browse/operation_failure.h"
#include "console/startup_sequence.h"
#include "mdnsbackend/stack_failure.h"
#include "platform/dnssd_service_name.h"

namespace quorvel {

const char* const kServiceFailureCaption = "DNS-SD service not answering!";

std::string ServiceFailureText(DNSServiceErrorType code, const std::string& productName) {
  // The code keeps its sign: kDNSServiceErr_Unknown shows as "error -65537".
  return "The DNS-SD library is installed, but its service does not answer (error " + std::to_string(code) +
         "), so no services can be listed. Start " + platform::DnsSdServiceName() + ", or start " + productName +
         " with FORCE=4 to use its built-in mDNS.";
}

const char* const kStackFailureCaption = "mDNS not listening!";

std::string StackFailureText(const std::string& reason) {
  return "The built-in mDNS stack cannot listen on the network: " + reason +
         ". Services appear once an interface that can carry multicast is up.";
}

void SayServiceFailure() {
  // Taken before the back-end is checked, so a failure found under another back-end is dropped
  // without a line.
  const auto code = TakeOperationFailure();
  // The built-in stack has no service to start; it says why it cannot listen.
  if (!code || CurrentBackEnd() != kPlatformLibrary) return;
  std::fprintf(stderr, "quorvel: %s\n", ServiceFailureText(*code, OwnProductName()).c_str());
}

bool SayStackFailure() {
  const auto reason = TakeStackFailure();
  if (!reason) return false;
  // Prints the bare reason after its own prefix, without the advice that StackFailureText adds.
  std::fprintf(stderr, "quorvel: the built-in mDNS stack cannot listen: %s\n", reason->c_str());
  return true;
}

}  // namespace quorvel
