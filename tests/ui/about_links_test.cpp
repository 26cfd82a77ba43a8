// The texts behind the About page's links: percent-encoding, the mail link,
// the donation link in both languages, and what the desktop is asked to open.
#include "ui/about_links.h"

#include <gtest/gtest.h>

#include "ui/qstring_printer.h"
#include "ui/url_encode.h"

namespace quorvel {
namespace {

struct EncodeCase {
  QString text;
  QString encoded;
};

class UrlEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncoding, KeepsLettersDigitsAndThreeMarksAndEncodesTheRest) {
  EXPECT_EQ(URLEncode(GetParam().text), GetParam().encoded);
}

// Characters up to U+00FF become one escape with their code, so ü is %FC and not the UTF-8 pair
// %C3%BC. Hex digits are upper case. The last row is half a surrogate pair, which has no UTF-8
// form and turns into U+FFFD, %EF%BF%BD.
INSTANTIATE_TEST_SUITE_P(Table, UrlEncoding,
                         ::testing::Values(EncodeCase{"Quorvel", "Quorvel"}, EncodeCase{"AZaz09-._", "AZaz09-._"},
                                           EncodeCase{"", ""}, EncodeCase{"a b", "a%20b"}, EncodeCase{"~", "%7E"},
                                           EncodeCase{"\u00fc", "%FC"}, EncodeCase{"\u00ff", "%FF"},
                                           EncodeCase{"@", "%40"}, EncodeCase{"/?&=+%", "%2F%3F%26%3D%2B%25"},
                                           EncodeCase{QString(QChar(1)), "%01"},
                                           EncodeCase{"Pr\u00fcf Ding", "Pr%FCf%20Ding"},
                                           // Above U+00FF: the character's UTF-8 bytes.
                                           EncodeCase{"\u20ac", "%E2%82%AC"}, EncodeCase{"\U0001F600", "%F0%9F%98%80"},
                                           EncodeCase{QString(QChar(0xD800)) + "x", "%EF%BF%BDx"}));

TEST(AboutLinks, NameVersionLineAndMailLinkCarryTheEncodedName) {
  EXPECT_EQ(NameVersionLine("Quorvel", "1.0.4 (7)"), "Quorvel v1.0.4 (7)");
  // The address goes in as it is, with its @ intact; only the subject is encoded.
  EXPECT_EQ(MailLink("quorvel@example.org", "Quorvel"), "mailto:quorvel@example.org?subject=Quorvel");
  EXPECT_EQ(MailLink("", "Qu\u00f6rvel Pro"), "mailto:?subject=Qu%F6rvel%20Pro");
}

TEST(AboutLinks, DonationLinkInBothLanguages) {
  // In the account the dot becomes %2e, though URLEncode() alone keeps dots. The head stops at
  // "lc=" because the country code, DE or US, is the only part that depends on the language flag.
  const QString head =
      "https://www.paypal.com/cgi-bin/webscr?cmd=_donations&business=donate%40example%2eorg"
      "&item_name=Quorvel%20Pro&no_shipping=0&no_note=1&tax=0&currency_code=EUR&lc=";
  const QString tail = "&bn=PP%2dDonationsBF&charset=UTF%2d8";
  EXPECT_EQ(DonationLink("donate@example.org", "Quorvel Pro", true), head + "DE" + tail);
  EXPECT_EQ(DonationLink("donate@example.org", "Quorvel Pro", false), head + "US" + tail);
}

TEST(AboutLinks, AnAccountWithQueryCharactersCannotBreakTheLink) {
  const QString link = DonationLink("a+b&cmd=x@example.org", "Quorvel", false);
  // A raw & would start a second cmd parameter and a raw + would be read as a blank. Matching up
  // to "&item_name=" shows that the whole account stays inside one value.
  EXPECT_TRUE(link.contains("business=a%2Bb%26cmd%3Dx%40example%2eorg&item_name=")) << link.toStdString();
}

struct OpenCase {
  QString link;
  QString url;  // empty: nothing is opened
};

class LinkToOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(LinkToOpen, WebAddressWithoutSchemeOpensAsHttp) {
  // The default form of toString() would show %20 as a blank, so the fully encoded form is
  // compared.
  EXPECT_EQ(LinkUrl(GetParam().link).toString(QUrl::FullyEncoded), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(Table, LinkToOpen,
                         ::testing::Values(OpenCase{"www.example.org/quorvel", "http://www.example.org/quorvel"},
                                           OpenCase{"www.example.org:8080/x", "http://www.example.org:8080/x"},
                                           OpenCase{"https://www.example.org/", "https://www.example.org/"},
                                           OpenCase{"mailto:quorvel@example.org?subject=Quorvel%20Pro",
                                                    "mailto:quorvel@example.org?subject=Quorvel%20Pro"},
                                           OpenCase{"", ""}));

}  // namespace
}  // namespace quorvel
