/*
 * Joins fixed pieces with the caller's values into the About page's version line, mail link and
 * donation link; nothing is kept between calls. The product name goes through URLEncode in both
 * links, so that a space or "&" in it cannot end a parameter early. LinkUrl works at the other
 * end, turning a link text into the QUrl to open.
 */
#include "ui/about_links.h"

#include <QRegularExpression>

#include "ui/url_encode.h"

namespace quorvel {

namespace {

const QString kDonationScript = QStringLiteral("https://www.paypal.com/cgi-bin/webscr");

// Goes character by character because the full stop and the at sign have fixed spellings: "a.b@c"
// becomes "a%2eb%40c".
QString EncodedAccount(const QString& account) {
  QString out;
  for (const QChar c : account) {
    if (c == QLatin1Char('.')) {
      out += QStringLiteral("%2e");
    } else if (c == QLatin1Char('@')) {
      out += QStringLiteral("%40");
    } else {
      out += URLEncode(QString(c));
    }
  }
  return out;
}

}  // namespace

QString NameVersionLine(const QString& productName, const QString& version) {
  return productName + QStringLiteral(" v") + version;
}

QString MailLink(const QString& email, const QString& productName) {
  return QStringLiteral("mailto:") + email + QStringLiteral("?subject=") + URLEncode(productName);
}

QString DonationLink(const QString& account, const QString& productName, bool german) {
  return kDonationScript + QStringLiteral("?cmd=_donations&business=") + EncodedAccount(account) +
         QStringLiteral("&item_name=") + URLEncode(productName) +
         QStringLiteral("&no_shipping=0&no_note=1&tax=0&currency_code=EUR&lc=") +
         (german ? QStringLiteral("DE") : QStringLiteral("US")) +
         QStringLiteral("&bn=PP%2dDonationsBF&charset=UTF%2d8");
}

QUrl LinkUrl(const QString& link) {
  if (link.isEmpty()) return {};
  // A scheme is letters first, and never holds a dot: "www.example.org:8080"
  // is a host with a port.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+-]*:"));
  if (scheme.match(link).hasMatch()) return QUrl(link);
  return QUrl(QStringLiteral("http://") + link);
}

}  // namespace quorvel
