// Tooltips for list rows whose text the list's width cuts off (or hides
// behind its scrolled edge): the whole text. A row that shows whole gets
// the tooltip it carries itself (Qt::ToolTipRole), or none.
#pragma once

#include <QStyledItemDelegate>

namespace quorvel {

class FullTextToolTip : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Whether a row of that text, drawn in `item` (its place in the view's
  // viewport), shows whole within a viewport of `viewportWidth`.
  static bool ShowsWhole(const QString& text, const QFontMetrics& metrics, const QRect& item, int viewportWidth);

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

}  // namespace quorvel
