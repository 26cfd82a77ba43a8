// One operation of the avahi back-end (its DNSServiceRef): the reply
// callback and context of a browse, resolve, record query or registration,
// the replies waiting for the caller, and a descriptor that is readable while
// they wait. The process's one connection (avahi_connection.h) runs the
// daemon's callbacks on its loop thread, where the operation only queues
// replies; the caller's thread runs them in ProcessResults, so no reply ever
// runs on the loop thread or under the loop's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "avahibackend/browsed_items.h"
#include "dnssd/dns_sd_interface.h"
#include "platform/poll.h"

namespace quorvel::avahi {

class Browser;
class Connection;

class Operation {
 public:
  // Throws std::system_error when no descriptor can be had.
  Operation();
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Readable while replies wait for this operation.
  int socket() const { return ready_.Fd(); }

  // Runs the waiting replies on the calling thread; always 0.
  std::int32_t ProcessResults();

  // Ends the operation: no reply runs after this returns, and the operation
  // is freed now or, when called from one of its own replies, once that
  // reply has returned. A release from another thread waits for a reply in
  // progress.
  static void Release(Operation* op);

  // Starts the operation on the process's connection and hands it to *ref;
  // on failure the operation is released and the error returned.
  static DNSServiceErrorType Start(Operation* op, DNSServiceRef* ref);

  DNSServiceRef AsRef() { return reinterpret_cast<DNSServiceRef>(this); }
  static Operation* FromRef(DNSServiceRef ref) { return reinterpret_cast<Operation*>(ref); }

  void* Context = nullptr;

  // The connection's hooks. They run with the loop lock held, on the loop
  // thread or on the thread that starts or releases an operation, and do
  // nothing but ask the daemon and queue replies.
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
  // Queues a reply for the caller's next ProcessResults.
  void Queue(std::function<void()> reply);

 private:
  // Held while replies run, so that a release from another thread waits for
  // them; recursive, so that a reply can release its own operation.
  std::recursive_mutex critical_;
  bool released_ = false;  // under critical_
  int delivering_ = 0;     // under critical_: ProcessResults calls in progress
  Connection* connection_ = nullptr;

  std::mutex queue_lock_;  // the loop thread queues, the caller's thread takes
  std::vector<std::function<void()>> replies_;
  platform::WakeHandle ready_;
};

}  // namespace quorvel::avahi
