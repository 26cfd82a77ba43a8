/*
 * Walks the UTF-16 units of a text and appends each character unchanged or as percent escapes,
 * taking a surrogate pair as one character.
 */
#include "ui/url_encode.h"

#include <QByteArray>

namespace quorvel {

namespace {

bool StaysAsIs(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') ||
         unit == u'-' || unit == u'.' || unit == u'_';
}

void AppendByte(QString& out, unsigned byte) {
  out += QLatin1Char('%');
  // The padding matters below 0x10: a line feed gives "a", then "0a", then "0A".
  out += QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

}  // namespace

QString URLEncode(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (StaysAsIs(unit)) {
      out += QChar(unit);
    } else if (unit <= 0xFF) {
      AppendByte(out, unit);
    } else {
      const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
      // A lone surrogate is no character; it stands for the replacement character.
      const QString character =
          pair || !text[i].isSurrogate() ? text.mid(i, pair ? 2 : 1) : QString(QChar::ReplacementCharacter);
      // U+20AC gives %E2%82%AC. Without the cast a signed char would widen to a huge number.
      for (const char byte : character.toUtf8()) AppendByte(out, static_cast<unsigned char>(byte));
      // The low surrogate is already encoded with its partner.
      if (pair) ++i;
    }
  }
  return out;
}

}  // namespace quorvel
