// Which libraries a loaded library itself needs: how the back-end switch
// tells avahi's compatibility libdns_sd (built on avahi's client library)
// from another one.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dynamic_library.h"

namespace quorvel::platform {
namespace {

// The stub needs nothing at all (its functions call nothing).
TEST(DynamicLibrary, ALibraryNeedingNothingNeedsNoName) {
  const auto stub = DynamicLibrary::Open(STUB_ALL);
  ASSERT_NE(stub, nullptr);
  EXPECT_FALSE(stub->Needs("libavahi-client.so.3"));
  EXPECT_FALSE(stub->Needs(""));
}

struct NeedsCase {
  const char* library;
  const char* name;
  bool needed;
};

class InstalledNeeds : public ::testing::TestWithParam<NeedsCase> {};

TEST_P(InstalledNeeds, NamesOnlyWhatTheLibraryItselfNeeds) {
  const NeedsCase& c = GetParam();
  const auto library = DynamicLibrary::Open(c.library);
  if (!library) GTEST_SKIP() << c.library << " is not installed";
  EXPECT_EQ(library->Needs(c.name), c.needed) << c.library << " needs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, InstalledNeeds,
    ::testing::Values(NeedsCase{"libdns_sd.so.1", "libavahi-client.so.3", true},  // avahi's compatibility library
                      NeedsCase{"libdns_sd.so.1", "libdns_sd.so.1", false},       // not itself
                      NeedsCase{"libavahi-client.so.3", "libavahi-common.so.3", true},
                      NeedsCase{"libavahi-client.so.3", "libavahi-common", false},  // a whole name, not a prefix
                      NeedsCase{"libavahi-common.so.3", "libavahi-client.so.3", false}));

}  // namespace
}  // namespace quorvel::platform
