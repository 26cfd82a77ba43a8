// Shared check of the switch tests: every slot points at the library's own export.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "startup/dns_sd.h"

namespace quorvel {

// The library must already be loaded; `file` names it.
inline void ExpectSlotsPointInto(const char* file) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(DNSServiceRefSockFD), dlsym(handle, "DNSServiceRefSockFD"));
  EXPECT_EQ(reinterpret_cast<void*>(DNSServiceProcessResult), dlsym(handle, "DNSServiceProcessResult"));
  EXPECT_EQ(reinterpret_cast<void*>(DNSServiceRefDeallocate), dlsym(handle, "DNSServiceRefDeallocate"));
  EXPECT_EQ(reinterpret_cast<void*>(DNSServiceRegister), dlsym(handle, "DNSServiceRegister"));
  EXPECT_EQ(reinterpret_cast<void*>(DNSServiceBrowse), dlsym(handle, "DNSServiceBrowse"));
  EXPECT_EQ(reinterpret_cast<void*>(DNSServiceResolve), dlsym(handle, "DNSServiceResolve"));
  EXPECT_EQ(reinterpret_cast<void*>(DNSServiceQueryRecord), dlsym(handle, "DNSServiceQueryRecord"));
  EXPECT_EQ(reinterpret_cast<void*>(DNSServiceEnumerateDomains), dlsym(handle, "DNSServiceEnumerateDomains"));
  dlclose(handle);
}

}  // namespace quorvel
