// The window's place, size and splits as the settings keep them, and where a
// kept place is shown again: always on a screen that is there now.
#pragma once

#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace quorvel {

struct WindowLayout {
  // The frame's top-left corner and the window's inside size, when kept.
  std::optional<QRect> place;
  bool maximized = false;
  // The sizes the window keeps while it grows: the height of the lower boxes
  // and the width of the instances box.
  std::optional<int> lowerHeight;
  std::optional<int> instancesWidth;
  bool operator==(const WindowLayout&) const = default;
};

// A kept place moved and shrunk as little as it takes to lie within one of
// the screens' available areas (the first is the primary screen), never
// smaller than `minimum`: the screen it overlaps most, or the primary screen,
// centred, when it overlaps none (a screen unplugged since).
QRect PlaceOnScreen(QRect kept, const std::vector<QRect>& screens, QSize minimum);

// The screens' available areas now, the primary screen's first.
std::vector<QRect> AvailableScreenAreas();

}  // namespace quorvel
