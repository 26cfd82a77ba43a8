// The program's start-up loads the service-type descriptions, writes the
// listing beside the program, and its shut-down frees the table.
#include <gtest/gtest.h>

#include <filesystem>

#include "browse/service_types.h"
#include "console/startup_sequence.h"
#include "platform/executable_path.h"

namespace quorvel {
namespace {

TEST(StartupDescriptions, TableLivesFromStartUpToShutDownAndListingIsRewritten) {
  const auto listing = std::filesystem::path(platform::ExecutableFolder()) / std::string(kServiceListFileName);
  std::filesystem::remove(listing);
  {
    StartupSequence units(ProgramStartupSteps());
    ASSERT_NE(ServiceDescriptions, nullptr);
    EXPECT_EQ(ServiceTypeDescription("_ipp._tcp."), "IPP (Internet Printing Protocol)");
    EXPECT_EQ(std::filesystem::file_size(listing), ServiceDescriptionListing(*ServiceDescriptions).size());
  }
  EXPECT_EQ(ServiceDescriptions, nullptr);
  EXPECT_EQ(ServiceTypeDescription("_ipp._tcp."), "");
}

}  // namespace
}  // namespace quorvel
