// Switches the whole application between its start-up look ("Windows") and
// the named looks, at run time.
#pragma once

#include <QPalette>
#include <QString>

#include "ui/style_switcher.h"

namespace quorvel {

class StyleManager : public StyleSwitcher {
 public:
  static inline const QString kSystemStyleName = QStringLiteral("Windows");

  // Takes the application's look of this moment as the system style. Needs a
  // QApplication; `messageCaption` heads the box that reports a failure.
  explicit StyleManager(QString messageCaption);

  QStringList StyleNames() const override;
  QString ActiveStyleName() const override { return active_; }
  // An unknown name shows "Style '<name>' not found" and answers false.
  bool TrySetStyle(const QString& name) override;

 private:
  void ApplySystemLook();
  void SetToolkitStyle(const QString& name);
  QString messageCaption_;
  QString systemStyle_;   // the toolkit style's name at start
  QString toolkitStyle_;  // the one in use; the application's style() hides it behind a style sheet
  QPalette systemPalette_;
  QString systemSheet_;
  QString active_ = kSystemStyleName;
};

}  // namespace quorvel
