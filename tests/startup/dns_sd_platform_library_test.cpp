// The back-end switch against the installed platform library, libdns_sd.so.1.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "startup/dns_sd.h"
#include "slot_checks.h"

namespace quorvel {
namespace {

constexpr const char* kInstalled = "libdns_sd.so.1";

bool Installed() {
  for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
    if (std::filesystem::exists(std::filesystem::path(folder) / kInstalled)) return true;
  }
  return false;
}

bool IsLoaded() {
  void* handle = dlopen(kInstalled, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

class InstalledLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Installed()) GTEST_SKIP() << "libdns_sd.so.1 is not installed";
    unsetenv("QUORVEL_DNSSD_LIBRARY");
    ReleaseBackEnd();
  }
  void TearDown() override { ReleaseBackEnd(); }
};

// Runs first (declaration order): nothing has loaded the library yet.
TEST_F(InstalledLibrary, BuiltInFirstDoesNotLoadIt) {
  ASSERT_FALSE(IsLoaded());
  EXPECT_EQ(SelectBackEnd(2), 2);
  EXPECT_FALSE(IsLoaded());
}

TEST_F(InstalledLibrary, DefaultModeBindsItWithAllSevenSlots) {
  EXPECT_EQ(SelectBackEnd(0), 1);
  ExpectSlotsPointInto(kInstalled);
}

TEST_F(InstalledLibrary, SwitchesBetweenLibraryAndBuiltIn) {
  EXPECT_EQ(SelectBackEnd(4), 2);
  EXPECT_EQ(SelectBackEnd(3), 1);
  EXPECT_EQ(SelectBackEnd(1), 1);
  EXPECT_EQ(SelectBackEnd(4), 2);
  EXPECT_EQ(SelectBackEnd(5), 0);
  ReleaseBackEnd();
  EXPECT_EQ(CurrentBackEnd(), 0);
}

}  // namespace
}  // namespace quorvel
