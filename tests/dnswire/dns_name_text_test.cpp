// Names in the codec's text form: splitting only at dots no backslash
// escapes, label escapes that round-trip, the service-type query of a type.
#include "dnswire/dns_name.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// One row holds a name and the pieces expected from it. The last label keeps its final dot and the
// middle keeps none, so "My Printer._ipp._tcp.local." gives "My Printer", "_ipp._tcp" and
// "local.". A name of one label is both its own first and last label.
struct SplitCase {
  const char* name;
  const char* first;
  const char* middle;
  const char* last;
  // All that follows the first unescaped dot: "b." for "a.b.", and empty when no label follows, as
  // for "x" and ".".
  const char* parent;
};

class NameSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(NameSplit, SplitsOnlyAtUnescapedDots) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(dns_name::FirstLabel(c.name), c.first);
  EXPECT_EQ(dns_name::MiddleLabels(c.name), c.middle);
  EXPECT_EQ(dns_name::LastLabel(c.name), c.last);
  EXPECT_EQ(dns_name::ParentName(c.name), c.parent);
}

// C++ doubles each backslash, so "a\\\\.b." is a, two backslashes, a dot: the first backslash
// escapes the second and the dot still separates. In "ends\\." the single backslash escapes the
// dot, leaving one label. A lone backslash at the end has nothing to escape and must come back
// unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, NameSplit,
                         ::testing::Values(SplitCase{"My Printer._ipp._tcp.local.", "My Printer", "_ipp._tcp", "local.",
                                                     "_ipp._tcp.local."},
                                           SplitCase{"a.b.", "a", "", "b.", "b."}, SplitCase{"x", "x", "", "x", ""},
                                           SplitCase{"", "", "", "", ""}, SplitCase{".", "", "", ".", ""},
                                           // An unescaped dot inside an instance is a label separator.
                                           SplitCase{"My.Printer._ipp._tcp.local.", "My", "Printer._ipp._tcp", "local.",
                                                     "Printer._ipp._tcp.local."},
                                           // An escaped one is not.
                                           SplitCase{"Mr\\. Smith's Printer._ipp._tcp.local.", "Mr\\. Smith's Printer",
                                                     "_ipp._tcp", "local.", "_ipp._tcp.local."},
                                           SplitCase{"a\\\\.b.", "a\\\\", "", "b.", "b."},
                                           SplitCase{"ends\\.", "ends\\.", "", "ends\\.", ""},
                                           SplitCase{"trailing\\", "trailing\\", "", "trailing\\", ""}));

// An even number of backslashes before the last dot leaves it a real final dot, an odd number
// escapes it. WithDot and WithoutDot must agree with EndsWithDot on this.
TEST(DnsNames, EscapedFinalDotIsNotAFinalDot) {
  EXPECT_TRUE(dns_name::EndsWithDot("local."));
  EXPECT_FALSE(dns_name::EndsWithDot("local"));
  EXPECT_FALSE(dns_name::EndsWithDot(""));
  EXPECT_FALSE(dns_name::EndsWithDot("a\\."));
  EXPECT_TRUE(dns_name::EndsWithDot("a\\\\."));
  EXPECT_EQ(dns_name::WithDot(""), ".");
  // The dot already there belongs to the label, so a second one is added to end the name.
  EXPECT_EQ(dns_name::WithDot("a\\."), "a\\..");
  EXPECT_EQ(dns_name::WithDot("_ipp._tcp."), "_ipp._tcp.");
  EXPECT_EQ(dns_name::WithoutDot("local."), "local");
  EXPECT_EQ(dns_name::WithoutDot("a\\."), "a\\.");
}

TEST(DnsNames, LabelEscapingRoundTripsDotsAndBackslashes) {
  const char* raw[] = {"Mr. Smith's Printer", "back\\slash", "...", "", "plain", "\\.", "Büro Drucker"};
  for (const char* r : raw) {
    EXPECT_EQ(dns_name::UnescapeLabel(dns_name::EscapeLabel(r)), r) << r;
    // With a suffix attached, the split must stop at the suffix's own dot and not at one from the
    // raw label. The empty label is covered too: its name starts with a dot and its first label is
    // empty.
    EXPECT_EQ(dns_name::FirstLabel(dns_name::EscapeLabel(r) + "._ipp._tcp.local."), dns_name::EscapeLabel(r)) << r;
  }
  EXPECT_EQ(dns_name::EscapeLabel("Mr. Smith\\"), "Mr\\. Smith\\\\");
}

// The two service labels are replaced and the domain is kept, gaining a final dot if it had none.
// An empty result means the name is not a plain service type under a domain.
TEST(DnsNames, ServiceTypeQueryOfAServiceTypeNameOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"_ipp._tcp.local.", "_services._dns-sd._udp.local."},
      {"_ipp._tcp.local", "_services._dns-sd._udp.local."},
      {"_ipp._Tcp.local.", "_services._dns-sd._udp.local."},  // the protocol label in any case
      {"_sleep-proxy._udp.example.com.", "_services._dns-sd._udp.example.com."},
      {"_color._sub._ipp._tcp.local.", ""},  // a subtype
      {"Box._ipp._tcp.local.", ""},          // an instance
      {"_services._dns-sd._udp.local.", ""},
      {"_ipp._tcp.", ""},          // no domain
      {"_ipp\\._tcp.local.", ""},  // one label with a dot in it
      {"", ""},
  };
  for (const auto& [name, query] : cases) EXPECT_EQ(dns_name::ServiceTypeQueryFor(name), query) << name;
}

}  // namespace
}  // namespace quorvel
