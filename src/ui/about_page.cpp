/*
 * Lays out the About page in its constructor, then takes the content in two steps: Fill stores the
 * values and sets texts and links, and ApplyLanguage adds the notices, the donation link and the
 * tooltips. ApplyLanguage reads the values Fill kept, so Fill has to come first, and a later Fill
 * needs another ApplyLanguage. Clicks on the four link controls end in Open, which hands the link
 * to opener_ together with the captions stored last.
 */
#include "ui/about_page.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <array>

#include "startup/version_info.h"
#include "ui/about_links.h"
#include "ui/clickable_label.h"
#include "ui/edge_anchors.h"
#include "ui/language_captions.h"
#include "ui/page_design.h"
#include "ui/presentation_settings.h"
#include "ui/program_images.h"

namespace quorvel {

namespace {

// The group box keeps its distance to every edge of the page and the panel
// its place in the middle.
constexpr QRect kGroupBox(8, 6, 608, 404);
// Relative to the group box: 45 on the left and 608 - 45 - 516 = 47 on the right, 49 above and 404
// - 49 - 305 = 50 below, so the panel sits all but centred.
constexpr QRect kPanel(45, 49, 516, 305);

QString Value(const TVersionInfo& info, const char* key) { return QString::fromStdString(VersionString(info, key)); }

QFont WindowFont(int pixelHeight, bool bold) {
  QFont font(kWindowFontName);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

struct NoticeLabel {
  const char* name;
  QRect place;
  bool bold;
  bool wordWrap;
};

// Places are relative to the panel. The order has to match about1 to about4 in ApplyLanguage,
// which pairs texts and labels by index, and the size has to match aboutLabels_.
constexpr std::array<NoticeLabel, 4> kNotices{{
    {"About1Label", QRect(53, 81, 433, 13), true, false},
    {"About2Label", QRect(66, 100, 409, 26), true, true},
    {"About3Label", QRect(106, 139, 337, 26), false, true},
    {"About4Label", QRect(74, 175, 393, 39), false, true},
}};

ClickableLabel* MakeClickable(QWidget* parent, const char* name, QRect place) {
  auto* label = new ClickableLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(place);
  return label;
}

// A link in a tooltip is cut to this many characters: a tooltip is read at a glance.
constexpr qsizetype kMaxLinkInTip = 60;

// The ellipsis counts toward the limit: 60 characters stay whole, 61 become the first 59 plus
// U+2026, which is 60 again.
QString ShortLink(const QString& link) {
  return link.size() <= kMaxLinkInTip ? link : link.left(kMaxLinkInTip - 1) + QChar(0x2026);
}

}  // namespace

// Filled by position, so the order has to follow the fields of AboutValues; they are all QString,
// and a swapped pair would still compile.
AboutValues AboutValuesOf(const TVersionInfo& info) {
  return {
      Value(info, "ProductName"),    QString::fromStdString(TVersionInfo::VersionToString2(info.FileVersion())),
      Value(info, "Email"),          Value(info, "Website"),
      Value(info, "LegalCopyright"), Value(info, "DonationAccount"),
  };
}

AboutPage::AboutPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AboutPage"));
  resize(kPageDesignSize);
  auto* groupBox = new QGroupBox(this);
  groupBox->setObjectName(QStringLiteral("GroupBox5"));
  // kGroupBox is measured against kPageDesignSize, so the page is resized to it above and the
  // anchors are given the same size.
  anchors_ = new EdgeAnchors(this, kPageDesignSize);
  anchors_->Place(groupBox, kGroupBox, kAllEdges);
  auto* panel = new QWidget(groupBox);
  panel->setObjectName(QStringLiteral("AboutPanel"));
  // Anchored to no edge: the panel keeps its relative place, in the middle.
  (new EdgeAnchors(groupBox, kGroupBox.size()))->Place(panel, kPanel, Qt::Edges());

  productImage_ = MakeClickable(panel, "ProductImage", QRect(36, 27, 48, 48));
  productImage_->setPixmap(MainIconPixmap(48));
  nameVersionLabel_ = MakeClickable(panel, "NameVersionLabel", QRect(83, 26, 368, 25));
  nameVersionLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  nameVersionLabel_->setFont(WindowFont(21, false));
  copyrightLabel_ = MakeClickable(panel, "CopyrightLabel", QRect(83, 56, 368, 16));
  copyrightLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  copyrightLabel_->setFont(WindowFont(13, true));
  // Blue in the start-up look; a named look gives links its own colour.
  QPalette blue = copyrightLabel_->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  copyrightLabel_->setPalette(blue);
  copyrightLabel_->setProperty("link", true);
  for (std::size_t i = 0; i < kNotices.size(); ++i) {
    auto* label = new QLabel(panel);
    label->setObjectName(QLatin1String(kNotices[i].name));
    label->setGeometry(kNotices[i].place);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(kNotices[i].wordWrap);
    QFont font = label->font();
    font.setBold(kNotices[i].bold);
    label->setFont(font);
    aboutLabels_[i] = label;
  }
  payPalImage_ = MakeClickable(panel, "PayPalImage", QRect(185, 220, 167, 76));
  payPalImage_->setPixmap(DonationButtonPixmap());

  connect(productImage_, &ClickableLabel::clicked, this, &AboutPage::ProductImageClick);
  // The name line shares the icon's handler, since both lead to the web site.
  connect(nameVersionLabel_, &ClickableLabel::clicked, this, &AboutPage::ProductImageClick);
  connect(copyrightLabel_, &ClickableLabel::clicked, this, &AboutPage::CopyrightLabelClick);
  connect(payPalImage_, &ClickableLabel::clicked, this, &AboutPage::PayPalImageClick);
}

void AboutPage::SetDesignSize(QSize designSize) { anchors_->SetDesignSize(designSize); }

void AboutPage::Fill(const AboutValues& values) {
  // Kept because ApplyLanguage, Open and ProductImageClick read the values later.
  values_ = values;
  copyrightLabel_->setText(values.copyright);
  copyrightLabel_->SetLink(MailLink(values.email, values.productName));
  nameVersionLabel_->setText(NameVersionLine(values.productName, values.version));
  nameVersionLabel_->SetLink(values.www);
  // The icon and the name line get the same link, so WebLinkShown can read it from the icon alone.
  productImage_->SetLink(values.www);
  productImage_->setPixmap(MainIconPixmap(48));
}

void AboutPage::ApplyLanguage(bool german, const LanguageCaptions& captions) {
  // Pointers, so that the captions are not copied; one entry for each label in kNotices, in the
  // same order.
  const QString* texts[] = {&captions.about1, &captions.about2, &captions.about3, &captions.about4};
  for (std::size_t i = 0; i < kNotices.size(); ++i) aboutLabels_[i]->setText(*texts[i]);
  // Built here rather than in Fill because its lc parameter follows the language.
  payPalImage_->SetLink(DonationLink(values_.donationAccount, values_.productName, german));
  // The links themselves are long (the donation page's fills a screen); the
  // tooltips name where they lead.
  const QString webTip = captions.webSiteTip.arg(ShortLink(values_.www));
  productImage_->setToolTip(webTip);
  nameVersionLabel_->setToolTip(webTip);
  copyrightLabel_->setToolTip(captions.mailTip.arg(ShortLink(values_.email)));
  payPalImage_->setToolTip(captions.donationTip);
  for (ClickableLabel* link : {productImage_, nameVersionLabel_, copyrightLabel_, payPalImage_}) {
    // Has to run after the tooltips are set, since it copies them: the two images have no text of
    // their own for a screen reader.
    link->setAccessibleName(link->toolTip());
  }
  captions_ = captions;
}

QString AboutPage::MailLinkShown() const { return copyrightLabel_->Link(); }

QString AboutPage::WebLinkShown() const { return productImage_->Link(); }

QString AboutPage::DonationLinkShown() const { return payPalImage_->Link(); }

void AboutPage::Open(const QString& link) {
  // Nothing useful opens for an empty link, so nothing is asked for.
  OpenOrSay(opener_, LinkUrl(link), values_.productName.toStdString(), captions_, this);
}

// Opens the stored address directly; it is the same text Fill gave the icon and the name line as
// their link.
void AboutPage::ProductImageClick() { Open(values_.www); }

void AboutPage::CopyrightLabelClick() { Open(copyrightLabel_->Link()); }

void AboutPage::PayPalImageClick() { Open(payPalImage_->Link()); }

}  // namespace quorvel
