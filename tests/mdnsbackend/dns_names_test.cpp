/*
 * Checks how dotted DNS names are split, given or stripped of a final dot, escaped, and mapped to
 * the query that lists service types. One rule runs through the tests: a dot separates labels
 * unless a backslash escapes it, and a backslash can itself be escaped. The split cases come from
 * a table, while the other tests walk through short lists of their own. Expected values are C++
 * literals, so each backslash in a name appears doubled.
 */
#include "mdnsbackend/dns_names.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The last label keeps its final dot and the middle part has none at either end. With a single
// label, as in "x", first and last are the same and the middle is empty.
struct SplitCase {
  const char* name;
  const char* first;
  const char* middle;
  const char* last;
};

class NameSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(NameSplit, SplitsOnlyAtUnescapedDots) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(FirstLabel(c.name), c.first);
  EXPECT_EQ(MiddleLabels(c.name), c.middle);
  EXPECT_EQ(LastLabel(c.name), c.last);
}

// In the case a\\.b. the two backslashes form one escaped backslash, so the dot after them
// separates. In ends\. the only dot is escaped, so the whole name is one label.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameSplit,
    ::testing::Values(SplitCase{"My Printer._ipp._tcp.local.", "My Printer", "_ipp._tcp", "local."},
                      SplitCase{"a.b.", "a", "", "b."},
                      SplitCase{"x", "x", "", "x"},
                      SplitCase{"", "", "", ""},
                      SplitCase{".", "", "", "."},
                      // An unescaped dot inside an instance is a label separator.
                      SplitCase{"My.Printer._ipp._tcp.local.", "My", "Printer._ipp._tcp", "local."},
                      // An escaped one is not.
                      SplitCase{"Mr\\. Smith's Printer._ipp._tcp.local.", "Mr\\. Smith's Printer", "_ipp._tcp",
                                "local."},
                      SplitCase{"a\\\\.b.", "a\\\\", "", "b."},
                      SplitCase{"ends\\.", "ends\\.", "", "ends\\."},
                      SplitCase{"trailing\\", "trailing\\", "", "trailing\\"}));

TEST(DnsNames, EscapedFinalDotIsNotAFinalDot) {
  EXPECT_TRUE(EndsWithDot("local."));
  EXPECT_FALSE(EndsWithDot("local"));
  EXPECT_FALSE(EndsWithDot(""));
  EXPECT_FALSE(EndsWithDot("a\\."));
  EXPECT_TRUE(EndsWithDot("a\\\\."));
  EXPECT_EQ(WithDot(""), ".");
  // The dot already there belongs to the label, so a second one is added as the real end of the
  // name.
  EXPECT_EQ(WithDot("a\\."), "a\\..");
  EXPECT_EQ(WithDot("_ipp._tcp."), "_ipp._tcp.");
  EXPECT_EQ(WithoutDot("local."), "local");
  EXPECT_EQ(WithoutDot("a\\."), "a\\.");
}

TEST(DnsNames, LabelEscapingRoundTripsDotsAndBackslashes) {
  const char* raw[] = {"Mr. Smith's Printer", "back\\slash", "...", "", "plain", "\\.", "Büro Drucker"};
  for (const char* r : raw) {
    EXPECT_EQ(UnescapeLabel(EscapeLabel(r)), r) << r;
    // The escaped label is put in front of a service type and must come back whole, even for
    // "...", whose dots would otherwise each end a label.
    EXPECT_EQ(FirstLabel(EscapeLabel(r) + "._ipp._tcp.local."), EscapeLabel(r)) << r;
  }
  EXPECT_EQ(EscapeLabel("Mr. Smith\\"), "Mr\\. Smith\\\\");
}

TEST(DnsNames, ServiceTypeQueryOfAServiceTypeNameOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"_ipp._tcp.local.", "_services._dns-sd._udp.local."},
      {"_ipp._tcp.local", "_services._dns-sd._udp.local."},
      {"_sleep-proxy._udp.example.com.", "_services._dns-sd._udp.example.com."},
      {"_color._sub._ipp._tcp.local.", ""},  // a subtype
      {"Box._ipp._tcp.local.", ""},          // an instance
      {"_services._dns-sd._udp.local.", ""},
      {"_ipp._tcp.", ""},                    // no domain
      {"_ipp\\._tcp.local.", ""},            // one label with a dot in it
      {"", ""},
  };
  for (const auto& [name, query] : cases) EXPECT_EQ(ServiceTypeQueryFor(name), query) << name;
}

}  // namespace
}  // namespace quorvel
