// The texts behind the About page's lines and links.
#pragma once

#include <QString>
#include <QUrl>

namespace quorvel {

// "<product> v<version>", the version as the window shows it ("1.0.4 (7)").
QString NameVersionLine(const QString& productName, const QString& version);

// "mailto:<email>?subject=<URLEncode(productName)>".
QString MailLink(const QString& email, const QString& productName);

// The donation page with the recipient, the product as the item and the
// page's language: German (lc=DE) or English (lc=US). The recipient's full
// stops and at sign are written %2e and %40; any other character outside
// letters, digits, "-" and "_" is percent-encoded like the product name.
QString DonationLink(const QString& account, const QString& productName, bool german);

// What the desktop is asked to open for a link: a web address without a
// scheme ("www.example.org/x") opens as http://. Empty for an empty link.
QUrl LinkUrl(const QString& link);

}  // namespace quorvel
