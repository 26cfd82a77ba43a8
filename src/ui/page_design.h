// The size of a page of the window, as the design lays it out. The toolkit's
// tab frame gives the pages a little more room at the window's design size;
// the window measures that and tells each page (SetDesignSize), so that the
// design's rectangles hold at the window's default size.
#pragma once

#include <QSize>

namespace quorvel {

inline constexpr QSize kPageDesignSize(624, 418);

}  // namespace quorvel
