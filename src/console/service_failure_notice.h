// What the front-ends tell the user when nothing can be found: the platform
// DNS-SD library is bound but its service does not answer, or the built-in
// stack cannot listen on the network.
#pragma once

#include <string>

#include "startup/dns_sd.h"

namespace quorvel {

extern const char* const kServiceFailureCaption;

// Names the cause, the error code, the service to start and the way round it.
std::string ServiceFailureText(DNSServiceErrorType code, const std::string& productName);

extern const char* const kStackFailureCaption;

// The stack's reason, in words a user can act on.
std::string StackFailureText(const std::string& reason);

}  // namespace quorvel
