// What the Windows socket layers share: Winsock started once for the process,
// and the socket handle carried as the 32-bit descriptor the rest of the
// program holds (a SOCKET is a kernel handle, whose value fits in 32 bits).
#pragma once

#include <winsock2.h>

namespace quorvel::platform {

// Starts Winsock 2.2 the first time it is called; true when it runs. The
// program's network start-up starts it too; this covers layers used without it.
bool EnsureWinsock();

inline SOCKET ToSocket(int fd) { return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<unsigned>(fd)); }
inline int FromSocket(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(static_cast<unsigned>(s)); }

}  // namespace quorvel::platform
