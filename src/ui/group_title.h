// The room a group box's title takes as the look draws it, and how far the
// rows below it move down when the design left them too little.
#pragma once

#include <QRect>

class QGroupBox;

namespace quorvel {

// The title's rectangle inside the box.
QRect GroupTitleRect(const QGroupBox* box);

// How far the box's rows move down so that its first row, designed at
// `firstRowTop`, keeps a free pixel row below the title; 0 when the design's
// place leaves that already.
int RowsShiftBelowTitle(const QGroupBox* box, int firstRowTop);

}  // namespace quorvel
