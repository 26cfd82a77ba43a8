/*
 * Compares the bytes LoadResource returns with the committed file, read from the source tree that
 * QUORVEL_SOURCE_DIR names, and checks that a name which does not match exactly, in case and
 * length, gives an empty result.
 */
#include "platform/resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvel::platform {
namespace {

TEST(LoadResource, ServiceListIsTheCommittedFileByteForByte) {
  const char* source = std::getenv("QUORVEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/resources/SVCSTRINGS", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also reads as an empty string, which would equal an empty
  // resource.
  ASSERT_FALSE(expected.empty());
  const auto bytes = LoadResource("SVCSTRINGS");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), expected);
}

TEST(LoadResource, UnknownOrMiscasedNameGivesNoBytes) {
  for (const char* name : {"", "svcstrings", "SVCSTRINGS ", "NOSUCHRESOURCE"}) {
    EXPECT_TRUE(LoadResource(name).empty()) << name;
  }
}

}  // namespace
}  // namespace quorvel::platform
