// What the front-ends tell the user when the platform DNS-SD library is
// bound but its service does not answer, so nothing can be found.
#pragma once

#include <string>

#include "startup/dns_sd.h"

namespace quorvel {

extern const char* const kServiceFailureCaption;

// Names the cause, the error code, the service to start and the way round it.
std::string ServiceFailureText(DNSServiceErrorType code, const std::string& productName);

}  // namespace quorvel
