// The style manager as the presentation settings use it.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

class StyleSwitcher {
 public:
  virtual ~StyleSwitcher() = default;
  // The system style first, then every named style in the manager's order.
  virtual QStringList StyleNames() const = 0;
  virtual QString ActiveStyleName() const = 0;
  // Switches the whole application to the style of that name (letter case
  // does not matter). A failure is reported to the user; answers whether it
  // switched.
  virtual bool TrySetStyle(const QString& name) = 0;
};

}  // namespace quorvel
