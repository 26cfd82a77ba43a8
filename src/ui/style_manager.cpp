/*
 * Swaps the application's toolkit style, palette and style sheet together. The constructor records
 * all three as they are at start; TrySetStyle either puts that record back or lays a named look
 * over Fusion. Both ways call SetToolkitStyle first and then set palette and sheet, so each switch
 * replaces both.
 */
#include "ui/style_manager.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <utility>

#include "platform/message_box.h"
#include "ui/style_looks.h"

namespace quorvel {

namespace {

const QString kBaseStyle = QStringLiteral("Fusion");

}  // namespace

void StyleManager::SetToolkitStyle(const QString& name) {
  // Going from one named look to another ends here, since both rest on Fusion.
  if (toolkitStyle_.compare(name, Qt::CaseInsensitive) == 0) return;
  QStyle* style = QStyleFactory::create(name);
  if (style == nullptr) style = QStyleFactory::create(kBaseStyle);
  if (style == nullptr) return;
  // Records the style really created, which after the fallback is not the one asked for.
  toolkitStyle_ = style->name();
  // The application takes ownership of the style.
  QApplication::setStyle(style);
}

StyleManager::StyleManager(QString messageCaption)
    : messageCaption_(std::move(messageCaption)),
      systemStyle_(QApplication::style()->name()),
      toolkitStyle_(systemStyle_),
      systemPalette_(QApplication::palette()),
      systemSheet_(qApp->styleSheet()) {}

QStringList StyleManager::StyleNames() const {
  QStringList names{kSystemStyleName};
  for (const StyleLook& look : NamedStyleLooks()) names << look.name;
  return names;
}

void StyleManager::ApplySystemLook() {
  SetToolkitStyle(systemStyle_);
  QApplication::setPalette(systemPalette_);
  qApp->setStyleSheet(systemSheet_);
}

bool StyleManager::TrySetStyle(const QString& name) {
  if (name.compare(kSystemStyleName, Qt::CaseInsensitive) == 0) {
    ApplySystemLook();
    active_ = kSystemStyleName;
    return true;
  }
  const auto& looks = NamedStyleLooks();
  const auto look = std::ranges::find_if(
      looks, [&name](const StyleLook& l) { return l.name.compare(name, Qt::CaseInsensitive) == 0; });
  // An unknown name leaves the look and active_ as they were.
  if (look == looks.end()) {
    platform::ShowMessageBox(messageCaption_.toStdString(), "Style '" + name.toStdString() + "' not found",
                             platform::MessageBoxIcon::Error);
    return false;
  }
  SetToolkitStyle(kBaseStyle);
  QApplication::setPalette(look->palette);
  qApp->setStyleSheet(look->styleSheet);
  // Takes the look's own spelling, not the caller's letter case.
  active_ = look->name;
  return true;
}

}  // namespace quorvel
