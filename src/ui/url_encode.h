// Percent-encoding of a text for a link's query.
#pragma once

#include <QString>

namespace quorvel {

// Letters A-Z and a-z, digits, "-", "." and "_" stay; any other UTF-16 code
// unit up to U+00FF becomes "%" and its two upper-case hexadecimal digits
// (a blank gives %20, "ü" %FC). A character above U+00FF gives its UTF-8 bytes,
// each as "%XX" (a lone surrogate counts as U+FFFD).
QString URLEncode(const QString& text);

}  // namespace quorvel
