// The program's named looks: each a palette and a style sheet for Qt's Fusion
// style, covering every kind of control the window shows.
#pragma once

#include <QPalette>
#include <QString>
#include <vector>

namespace quorvel {

struct StyleLook {
  QString name;
  QPalette palette;
  QString styleSheet;
};

// The 27 named looks in the order the style list offers them.
const std::vector<StyleLook>& NamedStyleLooks();

}  // namespace quorvel
