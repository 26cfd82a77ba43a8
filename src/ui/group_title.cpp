#include "ui/group_title.h"

#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>

namespace quorvel {

namespace {

// A free pixel row between the title and the first row below it.
constexpr int kTitleGap = 1;

}  // namespace

QRect GroupTitleRect(const QGroupBox* box) {
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.textAlignment = box->alignment();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

int RowsShiftBelowTitle(const QGroupBox* box, int firstRowTop) {
  if (box->title().isEmpty()) return 0;
  return std::max(0, GroupTitleRect(box).bottom() + 1 + kTitleGap - firstRowTop);
}

}  // namespace quorvel
