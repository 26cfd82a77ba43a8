// What the process's connection and its shared browsers call on an
// operation. They run with the loop lock held, on the loop thread or on the
// thread that starts or releases an operation, and do nothing but ask the
// daemon and queue replies.
#pragma once

#include "avahibackend/browsed_items.h"

namespace quorvel::avahi {

class Browser;
class Connection;

class OperationHooks {
 public:
  // Asks the daemon for what the operation needs; an avahi error code, or 0.
  virtual int Begin(Connection& connection) = 0;
  // Gives back everything it asked the daemon for.
  virtual void End(Connection& connection) = 0;
  // An item of a browser it watches appeared (present) or went away.
  virtual void OnItem(const Browser& /*from*/, const BrowsedItem& /*item*/, bool /*present*/) {}
  // The connection to the daemon was lost (its objects are gone), or the
  // daemon reached the given client state.
  virtual void OnConnectionLost() {}
  virtual void OnClientState(int /*state*/) {}

 protected:
  ~OperationHooks() = default;
};

}  // namespace quorvel::avahi
