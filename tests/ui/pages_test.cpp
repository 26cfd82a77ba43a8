// The Setup and About pages on their own: controls, places, what the program
// fills in, what a click opens, and which changes reach the window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <optional>
#include <utility>
#include <vector>

#include "startup/version_info.h"
#include "ui/about_page.h"
#include "ui/browser_page.h"
#include "ui/group_title.h"
#include "ui/language_captions.h"
#include "ui/link_opener.h"
#include "ui/message_recorder.h"
#include "ui/presentation_settings.h"
#include "ui/program_images.h"
#include "ui/qstring_printer.h"
#include "ui/setup_page.h"

namespace quorvel {
namespace {

// Builds each page without the main window, finds its controls by object name and compares places,
// texts and signals with fixed values. The About tests share a fixture whose link opener notes the
// address and answers at once, so their clicks start no outside program and can be checked on the
// next line. The desktop's own opener is run separately, against a script put first on the PATH,
// and its answer is awaited in the event loop. The last tests cover the values of a file without
// version data and the built-in images.
struct Place {
  const char* name;
  QRect rect;  // inside its parent
};

// A missing control ends the whole check, since its geometry could not be read; a wrong place is
// only noted, so one run lists all that moved. ASSERT leaves this function alone: the calling test
// goes on.
template <typename Page>
void ExpectPlaces(const Page& page, std::initializer_list<Place> places) {
  for (const Place& place : places) {
    const auto* widget = page.template findChild<QWidget*>(place.name);
    ASSERT_NE(widget, nullptr) << place.name;
    EXPECT_EQ(widget->geometry(), place.rect) << place.name;
  }
}

TEST(SetupPage, ControlsStandWhereTheWindowExpectsThem) {
  SetupPage page;
  // Below a title taller than the design left room for, the rows stand
  // lower together and the box grows with them.
  const int shift = page.FontComboBox()->y() - 14;
  EXPECT_GE(shift, 0);
  ExpectPlaces(page, {{"PresentationGroupBox", QRect(8, 6, 608, 89 + shift)},
                      {"LanguageComboBox", QRect(138, 37 + shift, 145, 21)},
                      {"StyleComboBox", QRect(138, 60 + shift, 145, 21)}});
  for (const auto& [name, place] : {std::pair{"FontLabel", QPoint(8, 17)}, std::pair{"LanguageLabel", QPoint(8, 40)},
                                    std::pair{"StyleLabel", QPoint(8, 64)}}) {
    EXPECT_EQ(page.findChild<QLabel*>(name)->pos(), place + QPoint(0, shift)) << name;
  }
  page.show();
  page.resize(824, 500);
  // The box follows the page's width, 824 less 8 on each side, but not its height: on a page 500
  // high it stays as tall as its rows need.
  EXPECT_EQ(page.findChild<QWidget*>("PresentationGroupBox")->geometry(), QRect(8, 6, 808, 89 + shift));
}

// The first list stands in the design's column and keeps a free row below
// the group box's title, as far as the language list under it lets it, in
// either language and any font size; with a small font it keeps its place.
TEST(SetupPage, FontListStandsBelowTheTitleAndAboveTheLanguageList) {
  for (const bool german : {false, true}) {
    for (const int pixels : {8, 11, 13, 16, 24}) {
      SetupPage page;
      QFont font = page.font();
      font.setPixelSize(pixels);
      page.setFont(font);
      // Font and caption both decide how tall the title is, so they are set before anything is
      // measured.
      page.ApplyCaptions(CaptionsFor(german, "Quorvel", 2));
      page.show();
      // QRect::bottom() is the last row inside the rectangle, not the first one below it. The
      // checks further down depend on that.
      const int titleBottom = GroupTitleRect(page.findChild<QGroupBox*>("PresentationGroupBox")).bottom();
      const QRect list = page.FontComboBox()->geometry();
      const int languageTop = page.LanguageComboBox()->y();
      EXPECT_EQ(list.x(), 138);
      EXPECT_EQ(list.size(), QSize(145, 21));
      EXPECT_GE(list.top(), 14);
      EXPECT_LT(list.bottom(), languageTop) << german << " " << pixels;
      // Either a row stays free or the list has gone as low as it can. With the title's last row
      // at 14, row 15 stays free and the list starts at 16 or lower. Where there is no room for
      // that, the list must end exactly on the row above the language list.
      EXPECT_TRUE(list.top() > titleBottom + 1 || list.bottom() + 1 == languageTop) << german << " " << pixels;
      // A title ending at row 11 leaves rows 12 and 13 free above 14, so there is no reason to
      // move the list.
      if (titleBottom < 12) {
        EXPECT_EQ(list.top(), 14) << german << " " << pixels;
      }
    }
  }
}

// A family listed alone is picked by its name stored with a foundry.
TEST(SetupPage, AFontStoredWithItsFoundrySelectsItsFamily) {
  SetupPage page;
  // C059 comes from one foundry and is listed without its tag, while the two Nimbus Sans entries
  // keep theirs. The same stored form, name with foundry, must therefore find a bare entry in one
  // case and a tagged one in the other.
  const QStringList fonts = FontListOf({"C059 [UKWN]", "Nimbus Sans [URW ]", "Nimbus Sans [UKWN]"});
  page.SetFontList(fonts);
  const std::optional<QString> chosen = ChooseInstanceFont("C059 [UKWN]", fonts);
  ASSERT_TRUE(chosen.has_value());
  page.SelectFont(*chosen);
  EXPECT_EQ(page.FontComboBox()->currentText(), "C059");
  page.SelectFont(*ChooseInstanceFont("Nimbus Sans [UKWN]", fonts));
  EXPECT_EQ(page.FontComboBox()->currentText(), "Nimbus Sans [UKWN]");
}

TEST(SetupPage, LanguageListIsNeverTranslatedAndAnOutsideSettingSelectsNothing) {
  SetupPage page;
  QComboBox* languages = page.LanguageComboBox();
  ASSERT_EQ(languages->count(), 3);
  EXPECT_EQ(languages->itemText(0), "Auto");
  EXPECT_EQ(languages->itemText(1), "Deutsch");
  EXPECT_EQ(languages->itemText(2), "English");
  page.SelectLanguage(2);
  EXPECT_EQ(languages->currentIndex(), 2);
  // A setting past the three entries must clear the selection. Keeping English selected, or moving
  // to the nearest entry, would show a language that is not the one set.
  page.SelectLanguage(5);
  EXPECT_EQ(languages->currentIndex(), -1);
}

TEST(SetupPage, SelectionsByTheProgramSendNothingAndAUsersPickSendsOnce) {
  SetupPage page;
  // The spies are attached before the lists are filled, so a signal sent while filling or
  // selecting would be counted as well.
  QSignalSpy fonts(&page, &SetupPage::fontComboBoxChange);
  QSignalSpy languages(&page, &SetupPage::languageComboBoxChange);
  QSignalSpy styles(&page, &SetupPage::styleComboBoxChange);
  page.SetFontList({"MS Shell Dlg 2", "DejaVu Sans", "Serif"});
  page.SetStyleNames({"Windows", "Carbon"});
  // Fonts are matched without regard to letter case, and the list's own spelling is then shown.
  // Style names get no such leniency, as the lower-case "carbon" below shows.
  page.SelectFont("dejavu sans");
  page.SelectStyle("Carbon");
  page.SelectLanguage(0);
  EXPECT_EQ(page.FontComboBox()->currentText(), "DejaVu Sans");
  EXPECT_EQ(page.StyleComboBox()->currentText(), "Carbon");
  page.SelectStyle("carbon");
  EXPECT_EQ(page.StyleComboBox()->currentIndex(), -1) << "style names are matched exactly";
  EXPECT_EQ(fonts.count() + languages.count() + styles.count(), 0);

  // The user's picks, as the list's own selection change.
  page.FontComboBox()->setCurrentIndex(2);
  page.LanguageComboBox()->setCurrentIndex(1);
  // The failed selection of "carbon" left this list at -1, so going to 1 is a change. Had Carbon
  // still been selected, setCurrentIndex(1) would change nothing and no signal would come.
  page.StyleComboBox()->setCurrentIndex(1);
  ASSERT_EQ(fonts.count(), 1);
  EXPECT_EQ(fonts[0][0].toString(), "Serif");
  ASSERT_EQ(languages.count(), 1);
  EXPECT_EQ(languages[0][0].toInt(), 1);
  ASSERT_EQ(styles.count(), 1);
  EXPECT_EQ(styles[0][0].toString(), "Carbon");
}

TEST(SetupPage, CaptionsFollowTheLanguage) {
  SetupPage page;
  page.ApplyCaptions(CaptionsFor(true, "Quorvel", 2));
  // The spaces around the word belong to the caption and are compared too.
  EXPECT_EQ(page.findChild<QGroupBox*>("PresentationGroupBox")->title(), " Darstellung ");
  EXPECT_EQ(page.findChild<QLabel*>("StyleLabel")->text(), "ausgwählter Style:");
  page.ApplyCaptions(CaptionsFor(false, "Quorvel", 2));
  EXPECT_EQ(page.findChild<QLabel*>("FontLabel")->text(), "selected font:");
}

// A press, a move by `by` and a release on a split handle, as the mouse sends them.
void Drag(QWidget* handle, QPoint by) {
  const QPointF local = QRectF(handle->rect()).center();
  const QPointF global = handle->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &press);
  // A move names no button as its cause but lists the left one as held, which is how Qt tells a
  // drag from plain hovering.
  QMouseEvent move(QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &release);
}

// The handles between the boxes move the splits; no box is dragged away,
// and a page that grows keeps the splits (the services box takes the height,
// the details box the width).
TEST(BrowserPage, HandlesMoveTheSplitsAndTheBoxesKeepThemAsThePageGrows) {
  BrowserPage page;
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // Between the upper and lower boxes lie 7 rows (6 + 203 = 209, next box at 216), and between the
  // two lower ones 6 columns (8 + 301 = 309, next box at 315). Both gaps must survive the drags
  // and the resize below.
  ExpectPlaces(page, {{"GroupBox1", QRect(8, 6, 608, 203)},
                      {"GroupBox2", QRect(8, 216, 301, 195)},
                      {"GroupBox3", QRect(315, 216, 301, 195)}});
  auto* lower = page.findChild<QWidget*>("LowerSplitHandle");
  auto* middle = page.findChild<QWidget*>("MiddleSplitHandle");
  ASSERT_TRUE(lower && middle);

  Drag(lower, QPoint(0, -50));
  Drag(middle, QPoint(40, 0));
  // Moving the handle up by 50 gives the lower boxes 195 + 50 = 245 rows and leaves the upper one
  // 203 - 50 = 153. Moving the other one right by 40 makes the left box 301 + 40 = 341 wide and
  // the right one 261.
  EXPECT_EQ(page.LowerHeight(), 245);
  EXPECT_EQ(page.InstancesWidth(), 341);
  ExpectPlaces(page, {{"GroupBox1", QRect(8, 6, 608, 153)},
                      {"GroupBox2", QRect(8, 166, 341, 245)},
                      {"GroupBox3", QRect(355, 166, 261, 245)}});

  // The page gains 100 columns and 60 rows. The upper box takes all the rows, 153 + 60 = 213, and
  // the right box all the columns, 261 + 100 = 361. The two dragged sizes, 245 and 341, stay as
  // they were.
  page.resize(724, 478);
  ExpectPlaces(page, {{"GroupBox1", QRect(8, 6, 708, 213)},
                      {"GroupBox2", QRect(8, 226, 341, 245)},
                      {"GroupBox3", QRect(355, 226, 361, 245)}});

  // Both drags go far past the page's edges. The split has to stop early enough to leave the lower
  // left box some height and width.
  Drag(lower, QPoint(0, 2000));
  Drag(middle, QPoint(-2000, 0));
  const auto* instances = page.findChild<QWidget*>("GroupBox2");
  EXPECT_GT(instances->height(), 0);
  EXPECT_GT(instances->width(), 0);
  EXPECT_GT(page.findChild<QWidget*>("GroupBox1")->height(), instances->height())
      << "dragged down, the lower boxes shrink";
  // The last row inside the box is 470, so the margin below it is the same 7 rows as before the
  // drag: the box shrank from its top edge.
  EXPECT_EQ(instances->geometry().bottom(), 478 - 8);
}

class AboutPageTest : public ::testing::Test {
 protected:
  AboutPageTest() {
    // The lambda reads opens_ at each click, so a test can change the desktop's answer after the
    // page is built. It calls done before returning, so any reaction of the page to a failure has
    // begun by the time the click returns.
    page_.SetLinkOpener([this](const QUrl& url, const OpenDone& done) {
      // Fully encoded text keeps a space as %20, so the expected addresses can be written just as
      // they would be handed on.
      opened_.push_back(url.toString(QUrl::FullyEncoded));
      done(opens_ ? OpenResult::kOpened : OpenResult::kFailed, QStringLiteral("xdg-open: 4"));
    });
    page_.Fill(values_);
  }
  QLabel* Label(const char* name) const { return page_.findChild<QLabel*>(name); }
  void Click(const char* name) { QTest::mouseClick(Label(name), Qt::LeftButton); }

  AboutValues values_{
      "Quorvel Pro",       "1.0.4 (7)", "quorvel@example.org", "www.example.org/quorvel", "Copyright (C) 2026 Maker",
      "donate@example.org"};
  AboutPage page_;
  std::vector<QString> opened_;
  bool opens_ = true;  // what the desktop answers
};

TEST_F(AboutPageTest, ControlsStandWhereTheLayoutPutsThem) {
  ExpectPlaces(page_, {{"GroupBox5", QRect(8, 6, 608, 404)},
                       {"AboutPanel", QRect(45, 49, 516, 305)},
                       {"ProductImage", QRect(36, 27, 48, 48)},
                       {"NameVersionLabel", QRect(83, 26, 368, 25)},
                       {"CopyrightLabel", QRect(83, 56, 368, 16)},
                       {"About1Label", QRect(53, 81, 433, 13)},
                       {"About2Label", QRect(66, 100, 409, 26)},
                       {"About3Label", QRect(106, 139, 337, 26)},
                       {"About4Label", QRect(74, 175, 393, 39)},
                       {"PayPalImage", QRect(185, 220, 167, 76)}});
  page_.show();
  page_.resize(824, 518);
  // The page grows by 200 columns and 100 rows, and so does the group box. The panel keeps its
  // size and moves by half of each, from 45 to 145 and from 49 to 99, which keeps it in the
  // middle.
  ExpectPlaces(page_, {{"GroupBox5", QRect(8, 6, 808, 504)}, {"AboutPanel", QRect(145, 99, 516, 305)}});
}

TEST_F(AboutPageTest, FillShowsNameVersionAndNoticeWithTheirLinks) {
  EXPECT_EQ(Label("NameVersionLabel")->text(), "Quorvel Pro v1.0.4 (7)");
  EXPECT_EQ(Label("CopyrightLabel")->text(), "Copyright (C) 2026 Maker");
  // The product name becomes the mail's subject, with its space encoded as %20.
  EXPECT_EQ(page_.MailLinkShown(), "mailto:quorvel@example.org?subject=Quorvel%20Pro");
  EXPECT_EQ(page_.WebLinkShown(), "www.example.org/quorvel");
  EXPECT_EQ(Label("ProductImage")->pixmap().size(), QSize(48, 48));
  EXPECT_EQ(Label("PayPalImage")->pixmap().size(), QSize(167, 76));
  for (const char* name : {"ProductImage", "NameVersionLabel", "CopyrightLabel", "PayPalImage"}) {
    EXPECT_EQ(Label(name)->cursor().shape(), Qt::PointingHandCursor) << name;
  }
}

TEST_F(AboutPageTest, LanguageSwitchChangesNoticesAndDonationLinkButNotNameOrNotice) {
  page_.ApplyLanguage(true, CaptionsFor(true, "Quorvel Pro", 2));
  // The ampersands on both sides make sure the whole parameter is matched and not the start of a
  // longer value.
  EXPECT_TRUE(page_.DonationLinkShown().contains("&lc=DE&"));
  // The captions compared here are made with an empty product name, yet the page got them with the
  // real one. They can only be equal because this notice does not contain the name.
  EXPECT_EQ(Label("About3Label")->text(), CaptionsFor(true, "", 2).about3);
  page_.ApplyLanguage(false, CaptionsFor(false, "Quorvel Pro", 2));
  // The values are encoded more strictly than a URL needs: the dot in the account becomes %2e and
  // the hyphen %2d, besides %40 for the at sign. The language shows only in lc, which is US for
  // English and DE for German.
  EXPECT_EQ(page_.DonationLinkShown(),
            "https://www.paypal.com/cgi-bin/webscr?cmd=_donations&business=donate%40example%2eorg"
            "&item_name=Quorvel%20Pro&no_shipping=0&no_note=1&tax=0&currency_code=EUR&lc=US"
            "&bn=PP%2dDonationsBF&charset=UTF%2d8");
  for (const char* name : {"About1Label", "About2Label", "About3Label", "About4Label"}) {
    EXPECT_FALSE(Label(name)->text().isEmpty()) << name;
  }
  EXPECT_EQ(Label("About1Label")->text(), CaptionsFor(false, "", 2).about1);
  // Name and mail link come from Fill, so switching to German and back must leave them as they
  // were.
  EXPECT_EQ(Label("NameVersionLabel")->text(), "Quorvel Pro v1.0.4 (7)");
  EXPECT_EQ(page_.MailLinkShown(), "mailto:quorvel@example.org?subject=Quorvel%20Pro");
}

// The tooltips name where a link leads in a few words, in the language; the
// donation page's address (hundreds of characters) is never one.
TEST_F(AboutPageTest, TooltipsAreShortAndSpeakTheLanguage) {
  for (const bool german : {false, true}) {
    page_.ApplyLanguage(german, CaptionsFor(german, "Quorvel Pro", 2));
    for (const char* name : {"ProductImage", "NameVersionLabel", "CopyrightLabel", "PayPalImage"}) {
      EXPECT_FALSE(Label(name)->toolTip().isEmpty()) << name;
      EXPECT_LE(Label(name)->toolTip().size(), 80) << name << ": " << Label(name)->toolTip().toStdString();
      EXPECT_FALSE(Label(name)->toolTip().contains("paypal.com")) << name;
    }
    EXPECT_EQ(Label("CopyrightLabel")->toolTip(),
              german ? "E-Mail an quorvel@example.org" : "Mail to quorvel@example.org");
    EXPECT_EQ(Label("PayPalImage")->toolTip(), german ? "Spenden über PayPal" : "Donate by PayPal");
  }
  // With 16 characters in front of the 200, the address alone is 216 long, so the tooltip can keep
  // to 80 only if the page shortens it.
  values_.www = "www.example.org/" + QString(200, 'x');
  page_.Fill(values_);
  // Tooltips depend on the values and on the language, so the language is applied again after the
  // new values are filled in.
  page_.ApplyLanguage(false, CaptionsFor(false, "Quorvel Pro", 2));
  EXPECT_LE(Label("ProductImage")->toolTip().size(), 80);
}

// Tab reaches each link in turn; Enter or Space opens it as a click does.
TEST_F(AboutPageTest, EachLinkIsReachedAndOpenedByTheKeyboard) {
  page_.ApplyLanguage(false, CaptionsFor(false, "Quorvel Pro", 2));
  page_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page_));
  for (const char* name : {"ProductImage", "NameVersionLabel", "CopyrightLabel", "PayPalImage"}) {
    // Focus policies are bit sets: a strong focus policy contains TabFocus along with ClickFocus,
    // so the bit is tested rather than the whole value.
    EXPECT_EQ(Label(name)->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << name;
  }
  Label("CopyrightLabel")->setFocus();
  QTest::keyClick(Label("CopyrightLabel"), Qt::Key_Return);
  QTest::keyClick(Label("PayPalImage"), Qt::Key_Space);
  QTest::keyClick(Label("ProductImage"), Qt::Key_A);  // no other key opens
  // Three keys were sent and two links opened, in the order of the keys, so the letter key opened
  // nothing.
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], "mailto:quorvel@example.org?subject=Quorvel%20Pro");
  EXPECT_TRUE(opened_[1].contains("lc=US"));
}

// With no program to open it, a link says so in a box with the reason, not
// on standard error alone.
TEST_F(AboutPageTest, ALinkThatCannotBeOpenedIsSaidInABox) {
  // Looks through the top-level windows afresh at each call, so it also notices when the box has
  // gone. A box that is closed but not yet deleted is hidden and does not count. The cast in the
  // last return gives both returns the same type, which the lambda's deduced return type needs.
  const auto box = [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* shown = qobject_cast<QMessageBox*>(widget); shown != nullptr && shown->isVisible()) return shown;
    }
    return static_cast<QMessageBox*>(nullptr);
  };
  page_.ApplyLanguage(false, CaptionsFor(false, "Quorvel Pro", 2));
  opens_ = false;
  // The click returns while the box is still open, so the page does not wait in it. Were the box
  // run with a blocking exec, the test would hang here.
  Click("NameVersionLabel");
  ASSERT_NE(box(), nullptr);
  EXPECT_EQ(box()->windowTitle(), "Quorvel Pro");
  EXPECT_EQ(box()->text(), "http://www.example.org/quorvel could not be opened.");
  EXPECT_EQ(box()->informativeText(), "Reason: Opening failed (xdg-open: 4)");
  EXPECT_EQ(box()->icon(), QMessageBox::Warning);
  QTest::keyClick(box(), Qt::Key_Escape);
  // The box may close a little later than the key press, so the event loop runs until it is gone.
  // Otherwise the final check could find the old box and take it for a new one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box() == nullptr; }));
  opens_ = true;
  Click("NameVersionLabel");
  EXPECT_EQ(box(), nullptr);
}

// A screen reader sees each link as a link it can press.
TEST_F(AboutPageTest, EachLinkIsALinkAScreenReaderCanPress) {
  page_.ApplyLanguage(false, CaptionsFor(false, "Quorvel Pro", 2));
  for (const char* name : {"ProductImage", "NameVersionLabel", "CopyrightLabel", "PayPalImage"}) {
    // The accessible interface is the one a screen reader would be given for this label. A plain
    // QLabel reports itself as static text, so the link role has to come from the page's own
    // labels.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(Label(name));
    ASSERT_NE(link, nullptr) << name;
    EXPECT_EQ(link->role(), QAccessible::Link) << name;
    EXPECT_FALSE(link->text(QAccessible::Name).isEmpty()) << name;
    QAccessibleActionInterface* actions = link->actionInterface();
    ASSERT_NE(actions, nullptr) << name;
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction())) << name;
  }
  // Pressing through the accessible action must take the same way as a click and reach the
  // fixture's opener with the same address.
  QAccessible::queryAccessibleInterface(Label("CopyrightLabel"))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "mailto:quorvel@example.org?subject=Quorvel%20Pro");
}

TEST_F(AboutPageTest, EachClickOpensItsLink) {
  page_.ApplyLanguage(false, CaptionsFor(false, "Quorvel Pro", 2));
  Click("ProductImage");
  Click("NameVersionLabel");
  Click("CopyrightLabel");
  Click("PayPalImage");
  Click("About4Label");  // no link
  // Five clicks give four addresses. The image and the name both lead to the web page, so the
  // first two are alike.
  ASSERT_EQ(opened_.size(), 4u);
  EXPECT_EQ(opened_[0], "http://www.example.org/quorvel");
  EXPECT_EQ(opened_[1], "http://www.example.org/quorvel");
  EXPECT_EQ(opened_[2], "mailto:quorvel@example.org?subject=Quorvel%20Pro");
  EXPECT_TRUE(opened_[3].startsWith("https://www.paypal.com/cgi-bin/webscr?cmd=_donations&business="));
  EXPECT_TRUE(opened_[3].contains("lc=US"));
}

TEST_F(AboutPageTest, EmptyWebAddressOpensNothing) {
  values_.www.clear();
  // The page was already filled with an address by the fixture. Filling it again must drop that
  // one too, or the click would still open it.
  page_.Fill(values_);
  Click("ProductImage");
  EXPECT_TRUE(opened_.empty());
}

// The desktop's opener as the program runs it: xdg-open's exit status and
// its last words tell a failure (the toolkit's own call only says whether it
// could start it). A stand-in xdg-open on the PATH answers as the real one.
TEST(DesktopLinkOpener, TellsWhyXdgOpenFailed) {
  struct Case {
    const char* name;
    const char* script;
    OpenResult result;
    const char* detail;
  };
  // The expected detail depends on what the tool leaves behind: nothing on success, its words on
  // standard error if it wrote some, and otherwise its name with the exit status, as in "xdg-open:
  // 1". In the script $1 is the address, so the second case also shows that it was passed on
  // unchanged.
  const Case cases[] = {
      {"opened", "exit 0", OpenResult::kOpened, ""},
      {"no program", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", OpenResult::kNoProgram,
       "xdg-open: no method available for opening 'ssh://nas.local:22'"},
      {"failed silently", "exit 1", OpenResult::kFailed, "xdg-open: 1"},
  };
  const QByteArray path = qgetenv("PATH");
  for (const Case& c : cases) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile tool(folder.filePath("xdg-open"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
    // The script has to be closed before it is run: its text may still be buffered, and Linux
    // refuses to execute a file that is open for writing.
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The folder goes in front of the saved PATH, so the script is found before an installed
    // xdg-open while other programs can still be found. Starting from the saved value each time
    // keeps the folders of earlier cases out.
    qputenv("PATH", folder.path().toLocal8Bit() + ":" + path);
    std::optional<std::pair<OpenResult, QString>> answer;
    // The opener is a temporary and is destroyed at the end of this statement, while the answer
    // may come later from the event loop. Waiting for it must therefore work without the object.
    DesktopLinkOpener()(QUrl("ssh://nas.local:22"),
                        [&answer](OpenResult result, const QString& detail) { answer.emplace(result, detail); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000)) << c.name;
    EXPECT_EQ(answer->first, c.result) << c.name;
    EXPECT_EQ(answer->second, c.detail) << c.name;
  }
  qputenv("PATH", path);
}

TEST(AboutValues, AFileWithoutVersionResourceGivesEmptyTexts) {
  const AboutValues values = AboutValuesOf(TVersionInfo("/nonexistent/quorvel"));
  EXPECT_TRUE(values.productName.isEmpty());
  EXPECT_TRUE(values.donationAccount.isEmpty());
  // Unlike the texts, the version is never empty: missing numbers count as zero and are still put
  // into the usual form.
  EXPECT_EQ(values.version, "0.0.0 (0)");
}

TEST(ProgramImages, IconHoldsEverySizeUpTo256AndTheButtonIsItsOwnSize) {
  const QIcon icon = MainIcon();
  const QList<QSize> sizes = icon.availableSizes();
  // Each size is looked for by itself, so further sizes in the icon do no harm.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  const QImage button = DonationButtonPixmap().toImage();
  EXPECT_EQ(button.size(), QSize(167, 76));
}

}  // namespace
}  // namespace quorvel
