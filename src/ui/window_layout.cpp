/*
 * Fits a remembered window rectangle to the screens present now. PlaceOnScreen picks a screen by
 * overlap, limits the size to it and then shifts or centres the result. It relies on the primary
 * screen coming first, the order AvailableScreenAreas builds.
 */
#include "ui/window_layout.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace quorvel {

namespace {

int Overlap(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : both.width() * both.height();
}

// The start of a span of `length` moved into [low, low + room).
int Within(int start, int length, int low, int room) {
  // With start 1800, length 800 and room 1920 from 0, the result is 1120. A span longer than the
  // room starts at low.
  return std::clamp(start, low, std::max(low, low + room - length));
}

}  // namespace

QRect PlaceOnScreen(QRect kept, const std::vector<QRect>& screens, QSize minimum) {
  if (screens.empty()) return kept;
  // On equal overlap the earlier screen wins.
  const auto best = std::max_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
    return Overlap(kept, a) < Overlap(kept, b);
  });
  const bool overlaps = Overlap(kept, *best) > 0;
  const QRect screen = overlaps ? *best : screens.front();
  // The inner max keeps clamp's upper bound from falling below its lower one when the screen is
  // smaller than the minimum.
  const QSize size(std::clamp(kept.width(), minimum.width(), std::max(minimum.width(), screen.width())),
                   std::clamp(kept.height(), minimum.height(), std::max(minimum.height(), screen.height())));
  if (!overlaps) return QRect(screen.center() - QPoint(size.width() / 2, size.height() / 2), size);
  return QRect(QPoint(Within(kept.x(), size.width(), screen.x(), screen.width()),
                      Within(kept.y(), size.height(), screen.y(), screen.height())),
               size);
}

std::vector<QRect> AvailableScreenAreas() {
  std::vector<QRect> screens;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(primary->availableGeometry());
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) screens.push_back(screen->availableGeometry());
  }
  return screens;
}

}  // namespace quorvel
