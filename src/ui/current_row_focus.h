// A list or table whose current row is its focus for a screen reader: the
// toolkit tells assistive technology that the current row of every view has
// the focus, even of a view that has not, so several objects claimed it at
// once. The view keeps a current row only while it has the keyboard focus;
// the picked row (the selection) stays as it is.
#pragma once

class QAbstractItemView;

namespace quorvel {

void CurrentRowOnlyWithFocus(QAbstractItemView* view);

}  // namespace quorvel
