// The About page: the program's name and version, the legal notice with its
// mail link, the terms and notices, and the links to the web site and the
// donation page. The window puts it on its AboutTabSheet.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <array>

#include "ui/language_captions.h"
#include "ui/link_opener.h"

class QLabel;

namespace quorvel {

class ClickableLabel;
class EdgeAnchors;
class TVersionInfo;
struct LanguageCaptions;

// The values the page shows, from the program's version resource.
struct AboutValues {
  QString productName;      // "ProductName"
  QString version;          // the file version as VersionToString2 gives it
  QString email;            // "Email"
  QString www;              // "Website"
  QString copyright;        // "LegalCopyright"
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

  // The four notices in the language, the donation link in its variant, and
  // the links' tooltips: a few words naming where each leads.
  void ApplyLanguage(bool german, const LanguageCaptions& captions);

  // The link each control opens (the mail link, the web address, the
  // donation page).
  QString MailLinkShown() const;
  QString WebLinkShown() const;
  QString DonationLinkShown() const;

  void SetLinkOpener(LinkOpener opener) { opener_ = std::move(opener); }

  // The page's size at the window's design size (page_design.h).
  void SetDesignSize(QSize designSize);

  // The click handlers, also reachable by clicking the controls.
  void ProductImageClick();
  void CopyrightLabelClick();
  void PayPalImageClick();

 private:
  void Open(const QString& link);
  AboutValues values_;
  LanguageCaptions captions_;  // the language's words for a link that cannot be opened
  LinkOpener opener_ = DesktopLinkOpener();
  EdgeAnchors* anchors_ = nullptr;  // children of this page
  ClickableLabel* productImage_ = nullptr;
  ClickableLabel* nameVersionLabel_ = nullptr;
  ClickableLabel* copyrightLabel_ = nullptr;
  ClickableLabel* payPalImage_ = nullptr;
  std::array<QLabel*, 4> aboutLabels_{};
};

}  // namespace quorvel
