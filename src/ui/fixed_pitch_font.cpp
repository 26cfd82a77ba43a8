#include "ui/fixed_pitch_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <optional>

namespace quorvel {

namespace {

// The family the font system uses for a name (the family itself, one it
// offers in place of a missing family, or the one behind a generic name),
// when the database reports that family as fixed-pitch.
std::optional<QString> FixedPitchFamilyBehind(const QString& name) {
  const QString family = QFontInfo(QFont(name)).family();
  if (!QFontDatabase::isFixedPitch(family)) return std::nullopt;
  return family;
}

std::optional<QString> FirstInstalledFixedPitchFamily() {
  for (const QString& family : QFontDatabase::families()) {
    // The database's own word first, so that not every family is loaded; a
    // generic name it lists ("Monospace") must resolve to a fixed one too.
    if (!QFontDatabase::isFixedPitch(family)) continue;
    if (auto behind = FixedPitchFamilyBehind(family)) return behind;
  }
  return std::nullopt;
}

}  // namespace

QFont FixedPitchFont(const QString& preferred, int pixels) {
  const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  std::optional<QString> family = FixedPitchFamilyBehind(preferred);
  if (!family) family = FixedPitchFamilyBehind(system.family());
  if (!family) family = FirstInstalledFixedPitchFamily();
  QFont font = family ? QFont(*family) : system;
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace quorvel
