// The style manager: the start-up look and 27 named ones, each a complete and
// different look, switched for the whole application at run time.
#include "ui/style_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <memory>

#include "ui/message_recorder.h"
#include "ui/qstring_printer.h"
#include "ui/style_looks.h"

namespace quorvel {
namespace {

// Compared element by element with StyleNames(), so a style added to the manager needs its entry
// here at the same position. "Windows" is left out because the test puts it in front.
const QStringList kNamedStyles = {"Amakrits",
                                  "Amethyst Kamri",
                                  "Aqua Graphite",
                                  "Aqua Light Slate",
                                  "Auric",
                                  "Carbon",
                                  "Charcoal Dark Slate",
                                  "Cobalt XEMedia",
                                  "Cyan Dusk",
                                  "Cyan Night",
                                  "Emerald Light Slate",
                                  "Golden Graphite",
                                  "Iceberg Classico",
                                  "Lavender Classico",
                                  "Light",
                                  "Luna",
                                  "Metropolis UI Black",
                                  "Metropolis UI Blue",
                                  "Metropolis UI Dark",
                                  "Metropolis UI Green",
                                  "Obsidian",
                                  "Ruby Graphite",
                                  "Sapphire Kamri",
                                  "Silver",
                                  "Slate Classico",
                                  "Smokey Quartz Kamri",
                                  "Turquoise Gray"};

// Two looks count as different as soon as one of these six colours differs; a difference in some
// other role alone is not enough.
constexpr QPalette::ColorRole kRoles[] = {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                          QPalette::Text,   QPalette::Button,     QPalette::Highlight};

// The window's kinds of control, as the pages and the browser hold them.
struct ControlSet {
  // The controls hang under page, which addTab hands to tabs. Destroying tabs therefore deletes
  // them all, and the raw pointers below are valid only as long as this object.
  ControlSet() {
    tabs.resize(400, 300);
    auto* page = new QWidget;
    tabs.addTab(page, "Browser");
    tabs.addTab(new QWidget, "Setup");
    group = new QGroupBox(" Services ", page);
    group->setGeometry(8, 6, 300, 200);
    list = new QListWidget(group);
    list->setGeometry(10, 20, 120, 100);
    list->addItem("_ipp._tcp.");
    memo = new QPlainTextEdit(group);
    memo->setGeometry(140, 20, 120, 100);
    combo = new QComboBox(group);
    combo->addItems({"Auto", "Deutsch", "English"});
    combo->setGeometry(10, 130, 145, 21);
    label = new QLabel("selected style:", group);
    label->move(10, 160);
  }
  // Qt applies the application's style sheet to a widget when it is polished, normally at its
  // first show. Doing it here lets the palettes be checked without showing a window.
  void Polish() {
    for (QWidget* w : std::initializer_list<QWidget*>{&tabs, group, list, memo, combo, label}) w->ensurePolished();
  }
  QTabWidget tabs;
  QGroupBox* group;
  QListWidget* list;
  QPlainTextEdit* memo;
  QComboBox* combo;
  QLabel* label;
};

// The look belongs to the QApplication that all tests in the binary share, not to the fixture.
// messages_ is declared ahead of manager_, so it exists before the manager and outlives it.
class StyleManagerTest : public ::testing::Test {
 protected:
  // Without this, the next test would start in whatever look the last one chose, and those that
  // read the start-up palette would compare against the wrong one.
  void TearDown() override { manager_.TrySetStyle("Windows"); }
  testing::MessageRecorder messages_;
  StyleManager manager_{"Quorvel"};
};

TEST_F(StyleManagerTest, OffersTheStartUpLookThenTheNamedStylesInTheirOrder) {
  EXPECT_EQ(manager_.StyleNames(), QStringList{"Windows"} + kNamedStyles);
  EXPECT_EQ(manager_.ActiveStyleName(), "Windows");
}

TEST_F(StyleManagerTest, EveryTwoLooksDifferInTheirPalettes) {
  // The start-up palette is read from the application, so this must run while no named style is
  // active.
  std::vector<std::pair<QString, QPalette>> looks{{"Windows", QApplication::palette()}};
  for (const StyleLook& look : NamedStyleLooks()) looks.emplace_back(look.name, look.palette);
  for (std::size_t a = 0; a < looks.size(); ++a) {
    // Starting at a + 1 takes each pair once and never compares a look with itself: 27 named looks
    // and "Windows" give 28 * 27 / 2 = 378 pairs.
    for (std::size_t b = a + 1; b < looks.size(); ++b) {
      const bool differ = std::ranges::any_of(
          kRoles, [&](QPalette::ColorRole role) { return looks[a].second.color(role) != looks[b].second.color(role); });
      EXPECT_TRUE(differ) << looks[a].first.toStdString() << " and " << looks[b].first.toStdString();
    }
  }
}

TEST_F(StyleManagerTest, EveryNamedLookReachesEveryKindOfControl) {
  for (const StyleLook& look : NamedStyleLooks()) {
    SCOPED_TRACE(look.name.toStdString());
    ASSERT_TRUE(manager_.TrySetStyle(look.name));
    // New controls for each look, so that colours left over from the previous one cannot satisfy
    // the checks.
    ControlSet controls;
    controls.Polish();
    const QPalette& p = look.palette;
    // The sheet's colours land in each control's own palette when it is polished.
    EXPECT_EQ(controls.list->palette().color(QPalette::Base), p.color(QPalette::Base));
    EXPECT_EQ(controls.list->palette().color(QPalette::Text), p.color(QPalette::Text));
    EXPECT_EQ(controls.memo->palette().color(QPalette::Base), p.color(QPalette::Base));
    EXPECT_EQ(controls.memo->palette().color(QPalette::Text), p.color(QPalette::Text));
    // The combo's text is expected in the look's WindowText colour, not its ButtonText, so a look
    // where the two differ must style the combo with the former.
    EXPECT_EQ(controls.combo->palette().color(QPalette::ButtonText), p.color(QPalette::WindowText));
    EXPECT_EQ(controls.group->palette().color(QPalette::Window), p.color(QPalette::Window));
    EXPECT_EQ(controls.label->palette().color(QPalette::WindowText), p.color(QPalette::WindowText));
    // Tabs and their pane are drawn from the sheet alone.
    for (const char* rule : {"QTabBar::tab", "QTabBar::tab:selected", "QTabWidget::pane"}) {
      // A palette says nothing about these parts, so only the presence of the selector is checked
      // here; the next test compares what is actually drawn.
      EXPECT_TRUE(look.styleSheet.contains(rule)) << rule;
    }
  }
}

TEST_F(StyleManagerTest, TabsLookDifferentInEveryLook) {
  std::vector<QImage> seen;
  for (const QString& name : manager_.StyleNames()) {
    ASSERT_TRUE(manager_.TrySetStyle(name));
    ControlSet controls;
    // Showing the widget lays out its tabs, which gives the bar its size before it is grabbed.
    controls.tabs.show();
    QImage tabBar = controls.tabs.tabBar()->grab().toImage();
    // Each bar is compared with all earlier ones, so every pair of looks is covered once. Images
    // of different sizes also count as different, so a change of padding or font is enough.
    for (const QImage& other : seen) EXPECT_NE(tabBar, other) << name.toStdString();
    seen.push_back(tabBar);
  }
}

TEST_F(StyleManagerTest, SwitchesTheWholeApplicationByNameInAnyCaseAndBack) {
  // Taken before the first switch, to be compared as a whole palette after switching back.
  const QPalette startPalette = QApplication::palette();
  ASSERT_TRUE(manager_.TrySetStyle("metropolis ui BLUE"));
  // The name comes back in the list's spelling, not as the caller typed it.
  EXPECT_EQ(manager_.ActiveStyleName(), "Metropolis UI Blue");
  // The colour is written out rather than read from the look, so changing that look's window
  // colour means changing it here too.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#1c4a75"));
  EXPECT_FALSE(qApp->styleSheet().isEmpty());

  ASSERT_TRUE(manager_.TrySetStyle("windows"));
  EXPECT_EQ(manager_.ActiveStyleName(), "Windows");
  EXPECT_EQ(QApplication::palette(), startPalette);
  // The start-up look has no style sheet; one left behind would go on colouring the controls over
  // the restored palette.
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(StyleManagerTest, UnknownNameIsReportedAndTheLookStays) {
  // Starting from a named look makes a fall back to "Windows" on failure visible.
  ASSERT_TRUE(manager_.TrySetStyle("Luna"));
  // The unknown name begins with a valid one, so matching by prefix would fail the test as well.
  EXPECT_FALSE(manager_.TrySetStyle("Windows XP"));
  EXPECT_EQ(manager_.ActiveStyleName(), "Luna");
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].text, "Style 'Windows XP' not found");
  // The caption is the string the fixture gave the manager's constructor.
  EXPECT_EQ(messages_.boxes[0].caption, "Quorvel");
}

}  // namespace
}  // namespace quorvel
