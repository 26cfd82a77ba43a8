/*
 * Draws the hint inside an 8-pixel margin; as it opens a painter on the viewport, it must run
 * during that viewport's paint event.
 */
#include "ui/empty_state.h"

#include <QPainter>

namespace quorvel {

namespace {

constexpr int kMargin = 8;

}  // namespace

void PaintEmptyState(QWidget* viewport, const QString& text) {
  QPainter painter(viewport);
  painter.setPen(viewport->palette().color(QPalette::PlaceholderText));
  const QRect room = viewport->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  painter.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, text);
}

}  // namespace quorvel
