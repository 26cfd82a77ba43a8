/*
 * Gives a combo box that has an accessible name an interface reporting its current text as value
 * and its popup's list view as only child. InstallNamedComboAccessible registers the factory, and
 * Qt then calls it when an object needs an interface; a null answer leaves the object to Qt's
 * other factories.
 */
#include "ui/named_combo_accessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace quorvel {

namespace {

class NamedComboAccessible : public QAccessibleWidget {
 public:
  explicit NamedComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return Combo()->currentText();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == Combo()->view() ? 0 : -1;
  }
  QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      Combo()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* NamedComboFactory(const QString& className, QObject* object) {
  auto* combo = qobject_cast<QComboBox*>(object);
  // Qt asks again with each base class name, so a subclass of QComboBox matches when its turn
  // comes. The accessible name is looked at only here, when the interface is made.
  if (className != QLatin1String("QComboBox") || combo == nullptr || combo->accessibleName().isEmpty()) return nullptr;
  return new NamedComboAccessible(combo);
}

}  // namespace

void InstallNamedComboAccessible() {
  // The static's initializer runs once, so repeated calls register one factory.
  static const bool installed = [] {
    QAccessible::installFactory(NamedComboFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace quorvel
