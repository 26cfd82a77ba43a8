#include "ui/list_row_delegate.h"

#include <QListView>
#include <QFontMetrics>
#include <algorithm>

namespace quorvel {

namespace {

// Room between a row's text and the rows beside it.
constexpr int kRowPadding = 2;

}  // namespace

int RowHeight(const QFontMetrics& metrics) {
  // Some fonts draw the underscore below their stated descent.
  const int lowest = metrics.boundingRect(QStringLiteral("_gjpqy")).bottom() + 1;
  return metrics.ascent() + std::max(metrics.descent(), lowest) + 2 * kRowPadding;
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = FullTextToolTip::sizeHint(option, index);
  size.setHeight(std::max(size.height(), RowHeight(option.fontMetrics)));
  // A row as wide as the list: a longer name is cut with "…" rather than
  // running out of sight behind a scroll bar.
  if (const auto* list = qobject_cast<const QListView*>(parent())) size.setWidth(list->viewport()->width());
  return size;
}

void ListRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  FullTextToolTip::initStyleOption(option, index);
  option->textElideMode = Qt::ElideRight;
  if (option->text.isRightToLeft()) {
    option->direction = Qt::RightToLeft;
    option->textElideMode = Qt::ElideLeft;
  }
}

}  // namespace quorvel
