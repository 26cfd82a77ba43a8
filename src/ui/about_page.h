// The About page: the program's name and version, the legal notice with its
// mail link, the terms and notices, and the links to the web site and the
// donation page. The window puts it on its AboutTabSheet.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;

namespace quorvel {

class ClickableLabel;
class TVersionInfo;
struct LanguageCaptions;

// Hands a link to the desktop ("open"); tests put a recorder in its place.
using LinkOpener = std::function<void(const QUrl&)>;
LinkOpener DesktopLinkOpener();

// The values the page shows, from the program's version resource.
struct AboutValues {
  QString productName;  // "ProductName"
  QString version;      // the file version as VersionToString2 gives it
  QString email;        // "Email"
  QString www;          // "Website"
  QString copyright;    // "LegalCopyright"
  QString donationAccount;  // "DonationAccount", the recipient of donations
};

// Reads the values; empty texts for what the resource lacks.
AboutValues AboutValuesOf(const TVersionInfo& info);

class AboutPage : public QWidget {
  Q_OBJECT

 public:
  explicit AboutPage(QWidget* parent = nullptr);

  // The first show's fill: the legal notice and its mail link, the name and
  // version line, the web-site link and the icon. Keeps the values for the
  // donation link.
  void Fill(const AboutValues& values);

  // The four notices in the language, and the donation link in its variant.
  void ApplyLanguage(bool german, const LanguageCaptions& captions);

  void SetLinkOpener(LinkOpener opener) { opener_ = std::move(opener); }

  // The click handlers, also reachable by clicking the controls.
  void ProductImageClick();
  void CopyrightLabelClick();
  void PayPalImageClick();

 private:
  void Open(const QString& link) const;
  AboutValues values_;
  LinkOpener opener_ = DesktopLinkOpener();
  ClickableLabel* productImage_ = nullptr;  // children of this page
  ClickableLabel* nameVersionLabel_ = nullptr;
  ClickableLabel* copyrightLabel_ = nullptr;
  ClickableLabel* payPalImage_ = nullptr;
  std::array<QLabel*, 4> aboutLabels_{};
};

}  // namespace quorvel
