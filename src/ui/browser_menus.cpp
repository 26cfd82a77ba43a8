/*
 * Builds one set of actions and hangs them on the window and the views, so shortcuts, context
 * menus and double-clicks end in the same objects. The constructor makes them for the two lists,
 * and AddInstanceView lends the instance ones to a further view. Because they are shared, one call
 * of ApplyCaptions or ShowInstance reaches each widget that carries them. Order picks go out as
 * orderPicked; the other commands are reached through the accessors.
 */
#include "ui/browser_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QListWidget>
#include <QKeyEvent>
#include <QStyle>

#include "ui/language_captions.h"

namespace quorvel {

// Menu entries appear in the order they are added, so moving these calls rearranges the menus.
BrowserMenus::BrowserMenus(QWidget* window, QListWidget* services, QListWidget* instances) : QObject(window) {
  refresh_ = Make(window, "RefreshAction", Qt::WindowShortcut);
  // The platform's Refresh keys hold F5 on most desktops: a key given twice
  // makes the action's own shortcuts ambiguous, and then none works.
  QList<QKeySequence> refreshKeys = QKeySequence::keyBindings(QKeySequence::Refresh);
  // Standing first, F5 becomes the primary shortcut, the one a menu shows: a list of Ctrl+R alone
  // becomes F5, Ctrl+R.
  if (!refreshKeys.contains(QKeySequence(Qt::Key_F5))) refreshKeys.prepend(QKeySequence(Qt::Key_F5));
  refresh_->setShortcuts(refreshKeys);
  refresh_->setIcon(window->style()->standardIcon(QStyle::SP_BrowserReload));

  open_ = Make(instances, "OpenAction", Qt::WidgetShortcut);
  open_->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  AddSeparator(instances);
  copyAddress_ = Make(instances, "CopyAddressAction", Qt::WidgetShortcut);
  copyAddress_->setShortcut(QKeySequence(QKeySequence::Copy));
  copyHostPort_ = Make(instances, "CopyHostPortAction", Qt::WidgetShortcut);
  copyHostPort_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  copyDetails_ = Make(instances, "CopyDetailsAction", Qt::WidgetShortcut);
  copyDetails_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  copyJson_ = Make(instances, "CopyJsonAction", Qt::WidgetShortcut);
  copyJson_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
  AddSeparator(instances);

  MakeOrders(services, false, servicesByArrival_, servicesByName_);
  MakeOrders(instances, true, instancesByArrival_, instancesByName_);
  for (QListWidget* list : {services, instances}) {
    AddSeparator(list);
    list->addAction(refresh_);
  }
  // A double-click opens as Enter does; a click only picks.
  connect(instances, &QListWidget::itemDoubleClicked, open_, &QAction::trigger);
  // Nothing is picked yet, so open and copy start disabled; the call needs those actions made
  // above.
  ShowInstance(false, false);
}

// The actions form a context menu only under Qt::ActionsContextMenu, a policy that is not set
// here.
void BrowserMenus::AddInstanceView(QAbstractItemView* view) {
  view->addAction(open_);
  AddSeparator(view);
  for (QAction* action : {copyAddress_, copyHostPort_, copyDetails_, copyJson_}) view->addAction(action);
  AddSeparator(view);
  view->addAction(refresh_);
  connect(view, &QAbstractItemView::doubleClicked, open_, &QAction::trigger);
  // A table takes Enter for itself before any shortcut sees it.
  view->installEventFilter(this);
}

bool BrowserMenus::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      // Triggering a disabled action does nothing, yet the key is still consumed and the view does
      // not get it.
      open_->trigger();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

QAction* BrowserMenus::Make(QWidget* owner, const char* name, Qt::ShortcutContext context) {
  auto* action = new QAction(this);
  action->setObjectName(QLatin1String(name));
  action->setShortcutContext(context);
  action->setShortcutVisibleInContextMenu(true);
  owner->addAction(action);
  return action;
}

// A QActionGroup is exclusive by default, so checking one order unchecks the other. The reference
// parameters put the new actions into the caller's members.
QActionGroup* BrowserMenus::MakeOrders(QListWidget* list, bool instances, QAction*& arrival, QAction*& byName) {
  auto* group = new QActionGroup(this);
  arrival = group->addAction(QString());
  byName = group->addAction(QString());
  const QString list_name = QLatin1String(instances ? "Instances" : "Services");
  arrival->setObjectName(list_name + QLatin1String("ByArrivalAction"));
  byName->setObjectName(list_name + QLatin1String("ByNameAction"));
  for (QAction* action : {arrival, byName}) {
    action->setCheckable(true);
    list->addAction(action);
  }
  arrival->setChecked(true);
  const QAction* name = byName;
  // This also runs when the order already checked is picked again, so orderPicked does not prove a
  // change.
  connect(group, &QActionGroup::triggered, this, [this, instances, name](QAction* picked) {
    emit orderPicked(instances, picked == name ? SortOrder::kByName : SortOrder::kArrival);
  });
  return group;
}

void BrowserMenus::AddSeparator(QWidget* list) {
  // Each separator is a new action, because adding the same one to a widget twice would only move
  // it.
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  list->addAction(separator);
}

// The actions are made without text, so their menu entries stay blank until this has run.
void BrowserMenus::ApplyCaptions(const LanguageCaptions& captions) {
  refresh_->setText(captions.refreshButton);
  refresh_->setToolTip(captions.refreshTip);
  open_->setText(captions.openInstance);
  copyAddress_->setText(captions.copyAddress);
  copyHostPort_->setText(captions.copyHostPort);
  copyDetails_->setText(captions.copyDetails);
  copyJson_->setText(captions.copyJson);
  for (QAction* action : {servicesByArrival_, instancesByArrival_}) action->setText(captions.sortByArrival);
  for (QAction* action : {servicesByName_, instancesByName_}) action->setText(captions.sortByName);
}

void BrowserMenus::ShowOrders(SortOrder services, SortOrder instances) {
  // setChecked sends no "triggered": the group stays quiet.
  (services == SortOrder::kByName ? servicesByName_ : servicesByArrival_)->setChecked(true);
  (instances == SortOrder::kByName ? instancesByName_ : instancesByArrival_)->setChecked(true);
}

void BrowserMenus::ShowInstance(bool picked, bool opens) {
  for (QAction* action : {copyAddress_, copyHostPort_, copyDetails_, copyJson_}) action->setEnabled(picked);
  // Both must hold: ShowInstance(true, false) allows copying but not opening, and then Enter and
  // double-click do nothing either.
  open_->setEnabled(picked && opens);
}

}  // namespace quorvel
