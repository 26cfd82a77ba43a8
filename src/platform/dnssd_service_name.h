// The name under which the system's DNS-SD service runs, for telling the
// user which service to start when the platform library gets no answer.
#pragma once

namespace quorvel::platform {

const char* DnsSdServiceName();

}  // namespace quorvel::platform
