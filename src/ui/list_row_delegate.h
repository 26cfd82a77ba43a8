// How the lists draw their rows: as tall as the font's full height (the
// underscores and descenders of a name stay inside its row, so a highlighted
// row never covers the one above), as wide as the list (a name cut by the
// width ends in "…", its whole text in the tooltip), and a right-to-left
// name laid out right to left.
#pragma once

#include "ui/full_text_tooltip.h"

class QFontMetrics;

namespace quorvel {

// The height of a row of text in that font: the ascent, the lowest pixel any
// underscore or descender reaches, and a little room above and below.
int RowHeight(const QFontMetrics& metrics);

class ListRowDelegate : public FullTextToolTip {
 public:
  using FullTextToolTip::FullTextToolTip;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace quorvel
