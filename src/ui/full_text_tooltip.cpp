/*
 * Decides on each tooltip request which text a row shows: its own tooltip if it has one, else the
 * full text when that is cut off, else none. Other help events go to the base delegate.
 */
#include "ui/full_text_tooltip.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace quorvel {

namespace {

// The room the style leaves around a row's text (Fusion: 3 pixels a side).
constexpr int kTextMargins = 8;

}  // namespace

bool FullTextToolTip::ShowsWhole(const QString& text, const QFontMetrics& metrics, const QRect& item,
                                 int viewportWidth) {
  const int textRight = item.left() + metrics.horizontalAdvance(text) + kTextMargins;
  // A negative left edge means the view is scrolled past the row's start. QRect::right() is left +
  // width - 1, hence the + 1: in a row of width 100 at 0, a text 92 wide just fits with its
  // margins.
  return item.left() >= 0 && textRight <= std::min(item.right() + 1, viewportWidth);
}

bool FullTextToolTip::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  const QString own = index.data(Qt::ToolTipRole).toString();
  const bool whole = ShowsWhole(text, option.fontMetrics, option.rect, view->viewport()->width());
  const QString tip = !own.isEmpty() ? own : whole ? QString() : text;
  if (tip.isEmpty()) {
    // Closes a tip still open from another row; returning true marks the request as handled.
    QToolTip::hideText();
    return true;
  }
  // Given the row's rectangle, Qt hides the tip once the mouse leaves the row.
  QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
  return true;
}

}  // namespace quorvel
