/*
 * Builds a fixed list of named looks, each a palette plus a style sheet, from a table of six
 * colours and a shape per look. The six colours are first widened with blended tones for buttons,
 * borders, tabs and disabled text. That set then feeds both the palette and the sheet, so the two
 * agree on colours, while the shape affects the sheet alone. The list is made on the first request
 * and shared by later callers.
 */
#include "ui/style_looks.h"

#include <QColor>
#include <array>

namespace quorvel {

namespace {

// Shape families: the corners and the fill of tabs, buttons and combo boxes.
enum class Shape {
  Flat,     // square corners, plain fills
  Rounded,  // soft corners, plain fills
  Classic,  // small corners, gradient fills
};

// One row of the table, filled by position, so the order of these fields must match the order of
// the values in the rows.
struct Scheme {
  const char* name;
  const char* window;     // page and group background
  const char* text;       // text on the window
  const char* base;       // lists and text boxes
  const char* baseText;   // text in them
  const char* highlight;  // selection, selected tab, group titles
  const char* highlightText;
  // Chooses the corner radius and whether fills are gradients; the colours do not depend on it.
  Shape shape;
};

// The order here is the order of the finished list. The size is written out: with fewer rows than
// it says, the remaining ones would hold null names and colours, so change it together with the
// rows.
constexpr std::array<Scheme, 27> kSchemes{{
    {"Amakrits", "#3b3430", "#eadfd2", "#2a2521", "#f2e8dc", "#c9843a", "#1e140b", Shape::Rounded},
    {"Amethyst Kamri", "#e6dcef", "#2a1f36", "#faf6fd", "#231a2e", "#7b4fa6", "#ffffff", Shape::Rounded},
    {"Aqua Graphite", "#3a3d41", "#e4e8ec", "#2b2e32", "#eef2f5", "#27a4c6", "#06161b", Shape::Classic},
    {"Aqua Light Slate", "#dbe3e9", "#1d2a34", "#f3f7fa", "#14212b", "#2396bd", "#ffffff", Shape::Classic},
    {"Auric", "#2d2a24", "#f0e4c6", "#201e1a", "#f6edd6", "#d4a62a", "#241a00", Shape::Rounded},
    {"Carbon", "#252525", "#d9d9d9", "#1a1a1a", "#e6e6e6", "#5a8fc9", "#ffffff", Shape::Flat},
    {"Charcoal Dark Slate", "#32383e", "#d5dde4", "#262b30", "#e1e8ee", "#58809f", "#ffffff", Shape::Classic},
    {"Cobalt XEMedia", "#1e3453", "#dfe9f6", "#152742", "#e9f1fb", "#3c8ee2", "#ffffff", Shape::Rounded},
    {"Cyan Dusk", "#23383e", "#d5edf1", "#192a2e", "#e0f4f7", "#1db4c8", "#04191c", Shape::Rounded},
    {"Cyan Night", "#111b21", "#bde8ef", "#0a1115", "#c9f0f6", "#00a6c4", "#00151a", Shape::Flat},
    {"Emerald Light Slate", "#dfe7e2", "#1c2a22", "#f4f8f5", "#15231b", "#1e9a5a", "#ffffff", Shape::Classic},
    {"Golden Graphite", "#393633", "#ebe4d7", "#2a2826", "#f3ecdf", "#c7942a", "#221700", Shape::Classic},
    {"Iceberg Classico", "#e3edf5", "#1b2833", "#ffffff", "#13202b", "#4a8fc7", "#ffffff", Shape::Classic},
    {"Lavender Classico", "#e9e5f3", "#2a2640", "#fdfcff", "#221e38", "#8778c6", "#ffffff", Shape::Classic},
    {"Light", "#f4f4f4", "#1b1b1b", "#fcfcfc", "#111111", "#3d7ecf", "#ffffff", Shape::Flat},
    {"Luna", "#ece9d8", "#000000", "#fffffe", "#000001", "#316ac5", "#ffffff", Shape::Classic},
    {"Metropolis UI Black", "#000000", "#f5f5f5", "#121212", "#ffffff", "#1ba1e2", "#000000", Shape::Flat},
    {"Metropolis UI Blue", "#1c4a75", "#f3f7fb", "#163d61", "#ffffff", "#2d89ef", "#ffffff", Shape::Flat},
    {"Metropolis UI Dark", "#1f1f1f", "#eeeeee", "#2a2a2a", "#f7f7f7", "#6a46c4", "#ffffff", Shape::Flat},
    {"Metropolis UI Green", "#1d5c31", "#f1f8f3", "#174a27", "#ffffff", "#00a300", "#ffffff", Shape::Flat},
    {"Obsidian", "#2a2c30", "#c7cbd1", "#1d1e21", "#d3d7dc", "#8b97aa", "#101114", Shape::Rounded},
    {"Ruby Graphite", "#3a3435", "#eee3e3", "#2b2627", "#f6ecec", "#b2253a", "#ffffff", Shape::Classic},
    {"Sapphire Kamri", "#dae2f0", "#15203a", "#f6f8fd", "#0f1930", "#2252ae", "#ffffff", Shape::Rounded},
    {"Silver", "#d8dadd", "#1f2023", "#f1f2f3", "#17181a", "#7a8693", "#ffffff", Shape::Classic},
    {"Slate Classico", "#d3d9df", "#1d252c", "#edf0f3", "#161e25", "#4d6a82", "#ffffff", Shape::Classic},
    {"Smokey Quartz Kamri", "#49433f", "#eee6df", "#393432", "#f5eee8", "#a7867a", "#1c1210", Shape::Rounded},
    {"Turquoise Gray", "#d5dbdb", "#1e2929", "#edf1f1", "#172222", "#19a298", "#ffffff", Shape::Rounded},
}};

// Blends channel by channel: 0 for towardB gives a, 1 gives b. Alpha is not carried over, so the
// result is opaque.
QColor Mix(const QColor& a, const QColor& b, double towardB) {
  // Adding 0.5 before the cast rounds to nearest, which holds because a blend with towardB in 0..1
  // is not negative. From 0 toward 245 at 0.07: 17.15 + 0.5 is cut to 17.
  const auto mix = [towardB](int x, int y) { return static_cast<int>(x + (y - x) * towardB + 0.5); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// The first row is taken straight from the scheme, the second is blended from it.
struct Colours {
  QColor window, text, base, baseText, highlight, highlightText;
  QColor button, border, tab, hover, alternate, disabled;
};

Colours ColoursOf(const Scheme& scheme) {
  Colours c;
  c.window = QColor(scheme.window);
  c.text = QColor(scheme.text);
  c.base = QColor(scheme.base);
  c.baseText = QColor(scheme.baseText);
  c.highlight = QColor(scheme.highlight);
  c.highlightText = QColor(scheme.highlightText);
  // Moving from the window colour toward the text colour works for dark and light schemes alike:
  // the tone gets lighter on a dark window and darker on a light one. For "Metropolis UI Black",
  // #000000 toward #f5f5f5 at 0.07 gives #111111.
  c.button = Mix(c.window, c.text, 0.07);
  c.border = Mix(c.window, c.text, 0.35);
  c.tab = Mix(c.window, c.text, 0.13);
  c.hover = Mix(c.window, c.highlight, 0.25);
  c.alternate = Mix(c.base, c.window, 0.5);
  // Halfway between text and window, so disabled text fades into its background in either kind of
  // scheme.
  c.disabled = Mix(c.text, c.window, 0.5);
  return c;
}

// Sets the same roles in all three groups, since a colour set for one group does not reach the
// others. The disabled group differs only in its three main text roles and the selection colour.
QPalette PaletteOf(const Colours& c) {
  QPalette palette;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    palette.setColor(group, QPalette::Window, c.window);
    palette.setColor(group, QPalette::WindowText, disabled ? c.disabled : c.text);
    palette.setColor(group, QPalette::Base, c.base);
    palette.setColor(group, QPalette::AlternateBase, c.alternate);
    palette.setColor(group, QPalette::Text, disabled ? c.disabled : c.baseText);
    palette.setColor(group, QPalette::PlaceholderText, c.disabled);
    palette.setColor(group, QPalette::Button, c.button);
    palette.setColor(group, QPalette::ButtonText, disabled ? c.disabled : c.text);
    palette.setColor(group, QPalette::BrightText, c.highlightText);
    palette.setColor(group, QPalette::Highlight, disabled ? c.disabled : c.highlight);
    palette.setColor(group, QPalette::HighlightedText, c.highlightText);
    palette.setColor(group, QPalette::ToolTipBase, c.base);
    palette.setColor(group, QPalette::ToolTipText, c.baseText);
    palette.setColor(group, QPalette::Link, c.highlight);
    palette.setColor(group, QPalette::LinkVisited, Mix(c.highlight, c.text, 0.3));
    // The bevel roles from here on come from the button colour, apart from Mid, which is the
    // border tone.
    palette.setColor(group, QPalette::Light, Mix(c.button, Qt::white, 0.4));
    palette.setColor(group, QPalette::Midlight, Mix(c.button, Qt::white, 0.2));
    palette.setColor(group, QPalette::Mid, c.border);
    palette.setColor(group, QPalette::Dark, Mix(c.button, Qt::black, 0.35));
    palette.setColor(group, QPalette::Shadow, Mix(c.button, Qt::black, 0.7));
  }
  return palette;
}

// A fill for tabs, buttons and combo boxes in the scheme's shape.
QString Fill(const QColor& colour, Shape shape) {
  // A plain "#rrggbb" and a gradient are both valid after "background:", so the sheet need not
  // know which one it gets.
  if (shape != Shape::Classic) return colour.name();
  // Runs from top to bottom, slightly lighter than the colour at the top and slightly darker at
  // the bottom.
  return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
      .arg(colour.lighter(112).name(), colour.darker(108).name());
}

// Fills a template whose %names stand for colours, fills and radii. A name ends where its key
// ends, so "%radiuspx" becomes "5px" for a radius of 5.
QString SheetOf(const Colours& c, Shape shape) {
  const int radius = shape == Shape::Flat ? 0 : shape == Shape::Rounded ? 5 : 3;
  // The selected tab's bottom border has the window colour and the pane is pulled up by 1px, so
  // tab and page join without a line. The group box's top margin makes room for its title. Focus
  // rules recolour a border that is already 1px wide, so nothing shifts when focus moves.
  QString sheet = QStringLiteral(R"(
QMainWindow, QDialog { background-color: %window; }
QWidget { color: %text; }
QToolTip { background-color: %base; color: %baseText; border: 1px solid %border; }
QTabWidget::pane { background-color: %window; border: 1px solid %border; border-radius: %radiuspx; top: -1px; }
QTabBar::tab { background: %tabFill; color: %text; border: 1px solid %border; padding: 3px 12px;
  border-top-left-radius: %radiuspx; border-top-right-radius: %radiuspx; margin-right: 2px; }
QTabBar::tab:selected { background: %window; border-bottom-color: %window; border-top: 2px solid %highlight; }
QTabBar::tab:hover:!selected { background: %hover; }
QGroupBox { background-color: %window; border: 1px solid %border; border-radius: %radiuspx; margin-top: 7px; }
QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; color: %highlight; }
QLabel { color: %text; background: transparent; }
QLabel[link="true"] { color: %highlight; }
QListView, QPlainTextEdit, QTextEdit { background-color: %base; alternate-background-color: %alternate;
  color: %baseText; border: 1px solid %border; selection-background-color: %highlight;
  selection-color: %highlightText; }
QComboBox { background: %buttonFill; color: %text; border: 1px solid %border; border-radius: %radiuspx;
  padding: 1px 4px; }
QComboBox:hover { border-color: %highlight; }
QComboBox QAbstractItemView { background-color: %base; color: %baseText; border: 1px solid %border;
  selection-background-color: %highlight; selection-color: %highlightText; }
QScrollBar { background: %alternate; border: none; }
QScrollBar:vertical { width: 14px; }
QScrollBar:horizontal { height: 14px; }
QScrollBar::handle { background: %tab; border: 1px solid %border; border-radius: %handleRadiuspx; min-height: 20px; min-width: 20px; }
QScrollBar::handle:hover { background: %hover; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: %window; border: none; }
QLineEdit { background-color: %base; color: %baseText; border: none; padding: 0px;
  selection-background-color: %highlight; selection-color: %highlightText; }
QToolButton { background: %buttonFill; color: %text; border: 1px solid %border; border-radius: %radiuspx;
  padding: 0px 6px; }
QToolButton:hover { border-color: %highlight; }
QToolButton:pressed { background: %hover; }
QListView:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QToolButton:focus {
  border: 1px solid %highlight; }
QTabBar::tab:focus { color: %highlight; }
)");
  // An array keeps the replacements in this order. With %base first, "%baseText" would turn into
  // something like "#2a2521Text", an invalid colour. The inserted values contain no "%", so a
  // later key cannot match inside an earlier value.
  const std::pair<const char*, QString> values[] = {
      {"%window", c.window.name()},
      {"%text", c.text.name()},
      {"%baseText", c.baseText.name()},
      {"%base", c.base.name()},
      {"%highlightText", c.highlightText.name()},
      {"%highlight", c.highlight.name()},
      {"%border", c.border.name()},
      {"%tabFill", Fill(c.tab, shape)},
      {"%tab", c.tab.name()},
      {"%hover", c.hover.name()},
      {"%alternate", c.alternate.name()},
      {"%buttonFill", Fill(c.button, shape)},
      {"%handleRadius", QString::number(radius > 0 ? 4 : 0)},
      {"%radius", QString::number(radius)},
  };
  // Longer names first where one starts another (%baseText before %base).
  for (const auto& [key, value] : values) sheet.replace(QLatin1String(key), value);
  return sheet;
}

std::vector<StyleLook> MakeLooks() {
  std::vector<StyleLook> looks;
  looks.reserve(kSchemes.size());
  for (const Scheme& scheme : kSchemes) {
    const Colours colours = ColoursOf(scheme);
    // The sheet repeats many of the palette's colours because widgets styled by a sheet take what
    // it sets from there; the palette serves what the sheet leaves alone.
    looks.push_back({QString::fromLatin1(scheme.name), PaletteOf(colours), SheetOf(colours, scheme.shape)});
  }
  return looks;
}

}  // namespace

// The list is built once, and initialising a function's static is thread-safe in C++. The
// reference stays valid until static objects are destroyed at exit, and the vector is const, so
// its elements do not move.
const std::vector<StyleLook>& NamedStyleLooks() {
  static const std::vector<StyleLook> looks = MakeLooks();
  return looks;
}

}  // namespace quorvel
