// The service list's text before it reaches the table, and a program built
// without the SVCSTRINGS resource. This binary links no resources on purpose.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "browse/service_types.h"
#include "platform/resource.h"

namespace quorvel {
namespace {

// Checks how raw service list bytes become UTF-8, how that text is split into table lines, and
// what the loader offers when the resource is absent. The first two steps are tested apart, on
// literal input; the last test runs the real loader and releases its global table at the end.
std::string Decode(std::string_view bytes) {
  return DecodeServiceListText(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

struct DecodeCase {
  // A view carries its length, so the zero bytes inside the UTF-16 inputs do not cut them short.
  std::string_view bytes;
  const char* utf8;
};

class ServiceListDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ServiceListDecoding, ByteOrderMarkDecidesTheEncoding) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().utf8); }

using namespace std::string_view_literals;
// Some literals are split after a mark because a hex escape would otherwise swallow the following
// "a" as another digit. In the big-endian pair, D83D and DE00 combine as 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600.
INSTANTIATE_TEST_SUITE_P(Marks, ServiceListDecoding,
                         ::testing::Values(DecodeCase{"a=b\x85"sv, "a=b\u2026"},  // no mark: code page 1252
                                           DecodeCase{"\xef\xbb\xbf"
                                                      "a=\xc3\xa4"sv,
                                                      "a=\u00e4"},                      // UTF-8 mark dropped
                                           DecodeCase{"\xef\xbb\xbf\xff"sv, "\ufffd"},  // malformed UTF-8 replaced
                                           DecodeCase{"\xff\xfe"
                                                      "a\0=\0\x26\x20"sv,
                                                      "a=\u2026"},  // UTF-16 LE
                                           DecodeCase{"\xfe\xff\0a\0=\xd8\x3d\xde\x00"sv,
                                                      "a=\U0001F600"},  // UTF-16 BE pair
                                           DecodeCase{"\xff\xfe\x3d\xd8"
                                                      "a\0"sv,
                                                      "\ufffda"},  // lone surrogate
                                           DecodeCase{"\xff\xfe"
                                                      "a\0b"sv,
                                                      "a"},  // odd last byte dropped
                                           DecodeCase{""sv, ""}));

TEST(ServiceListLines, EveryLineEndingSplitsAndNoEmptyLineFollowsTheLast) {
  ServiceDescriptionTable table;
  AddServiceDescriptionLines(table, "d=4\r\nc=3\rb=2\na=1\r\n\r\ne=5");
  // The table hands its lines back sorted, not in input order, so the blank line between a=1 and
  // e=5 comes first.
  EXPECT_EQ(table.Lines(), (std::vector<std::string>{"", "a=1", "b=2", "c=3", "d=4", "e=5"}));
  ServiceDescriptionTable trailing;
  AddServiceDescriptionLines(trailing, "a=1\r\n");
  EXPECT_EQ(trailing.Lines(), (std::vector<std::string>{"a=1"}));
}

TEST(ServiceDescriptionsWithoutResource, HoldOnlyTheBuiltInLinesAndStillAnswer) {
  // Guards the premise: with a resource linked in, the count below would no longer be that of the
  // built-in lines alone.
  ASSERT_TRUE(platform::LoadResource(kServiceListResource).empty());
  std::filesystem::path folder;
  std::random_device random;
  // create_directory returns false when the folder already exists, so a taken name leads to
  // another draw and the loader is given a new, empty folder.
  do {
    folder = std::filesystem::temp_directory_path() / ("quorvel-nores-" + std::to_string(random()));
  } while (!std::filesystem::create_directory(folder));
  LoadServiceDescriptions(folder.string());
  ASSERT_NE(ServiceDescriptions, nullptr);
  EXPECT_EQ(ServiceDescriptions->Lines().size(), 11u);
  EXPECT_EQ(ServiceTypeDescription("_airplay._tcp."), "Apple Airplay");
  // A type without a description yields empty text, not an error.
  EXPECT_EQ(ServiceTypeDescription("_ipp._tcp."), "");
  FreeServiceDescriptions();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvel
