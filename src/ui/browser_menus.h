// The Browser page's commands: Refresh (F5, anywhere in the window), and in
// the lists' context menus the order of each list and, on an instance, open
// and copy with their keys (Enter, Ctrl+C address, Ctrl+Shift+C host:port,
// Ctrl+Shift+D details, Ctrl+Shift+J JSON) while the instance list has the
// focus.
#pragma once

#include <QObject>

#include "ui/list_filter.h"

class QAction;
class QActionGroup;
class QAbstractItemView;
class QListWidget;
class QWidget;

namespace quorvel {

struct LanguageCaptions;

class BrowserMenus : public QObject {
  Q_OBJECT

 public:
  BrowserMenus(QWidget* window, QListWidget* services, QListWidget* instances);

  void ApplyCaptions(const LanguageCaptions& captions);
  // Gives another view of instances (the All services table) the instance
  // list's open, copy and refresh, with their keys while it has the focus.
  void AddInstanceView(QAbstractItemView* view);
  // Checks each list's order, sending nothing.
  void ShowOrders(SortOrder services, SortOrder instances);
  // What an instance offers: copying when one is picked, opening when its
  // type has a URL form.
  void ShowInstance(bool picked, bool opens);

  QAction* Refresh() const { return refresh_; }
  QAction* Open() const { return open_; }
  QAction* CopyAddress() const { return copyAddress_; }
  QAction* CopyHostPort() const { return copyHostPort_; }
  QAction* CopyDetails() const { return copyDetails_; }
  QAction* CopyJson() const { return copyJson_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The user picked an order for one list (`instances` false: the services list).
  void orderPicked(bool instances, SortOrder order);

 private:
  QAction* Make(QWidget* owner, const char* name, Qt::ShortcutContext context);
  QActionGroup* MakeOrders(QListWidget* list, bool instances, QAction*& arrival, QAction*& byName);
  void AddSeparator(QWidget* list);

  QAction* refresh_ = nullptr;  // owned by this
  QAction* open_ = nullptr;
  QAction* copyAddress_ = nullptr;
  QAction* copyHostPort_ = nullptr;
  QAction* copyDetails_ = nullptr;
  QAction* copyJson_ = nullptr;
  QAction* servicesByArrival_ = nullptr;
  QAction* servicesByName_ = nullptr;
  QAction* instancesByArrival_ = nullptr;
  QAction* instancesByName_ = nullptr;
};

}  // namespace quorvel
