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

// The console's exit code when the built-in stack cannot listen on the
// network (no interface that carries multicast, the group refused on every
// one, or the stack stopped on an error).
constexpr int kExitCannotListen = 3;

// The console's line on stderr when the platform library's service did not
// answer a worker's start, once for each failure taken.
void SayServiceFailure();

// Says on stderr why the built-in stack cannot listen, once it has said so;
// true then.
bool SayStackFailure();

}  // namespace quorvel
