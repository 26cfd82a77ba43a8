// The pictures linked into the program: its icon and the donation button.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace quorvel {

// The icon resource MAINICON with every size it holds (up to 256 pixels),
// for the window and the About page. An empty icon when it is missing.
QIcon MainIcon();

// MAINICON drawn at size x size pixels.
QPixmap MainIconPixmap(int size);

// The donation button, 167 x 76 pixels.
QPixmap DonationButtonPixmap();

}  // namespace quorvel
