// The details box's font. Its "name = value" lines line up only when every
// character has one width, and the family that a name stands for depends on
// the fonts the machine holds: fontconfig may offer "Liberation Mono" for
// "Courier New", or a "monospace" that is not fixed-pitch at all (Noto Sans
// Mono). So a family is taken only when the font database reports the family
// it resolves to as fixed-pitch.
#pragma once

#include <QFont>
#include <QString>

namespace quorvel {

// A fixed-pitch font of `pixels` pixels: `preferred` when it is fixed-pitch,
// else the system's fixed font when it is, else the first fixed-pitch family
// installed; the system's fixed font when none is.
QFont FixedPitchFont(const QString& preferred, int pixels);

}  // namespace quorvel
