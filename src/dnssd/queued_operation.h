// One operation of an in-process back-end (its DNSServiceRef): the reply
// callback's context, the replies waiting for the caller, and a descriptor
// that is readable while they wait. A back-end's own thread only queues
// replies; the caller's thread runs them in ProcessResults, so no reply ever
// runs on a back-end's thread or under its locks.
//
// A shared connection (DNSServiceCreateConnection) is an operation of its
// own whose descriptor, queue and lock serve every operation started on it
// with kDNSServiceFlagsShareConnection: any number of operations cost one
// descriptor and are served by one ProcessResults, as DNS-SD clients at scale
// use them. Releasing the connection releases every operation on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "dnssd/dns_sd_interface.h"
#include "platform/poll.h"

namespace quorvel {

class QueuedOperation {
 public:
  QueuedOperation();
  virtual ~QueuedOperation();
  QueuedOperation(const QueuedOperation&) = delete;
  QueuedOperation& operator=(const QueuedOperation&) = delete;

  // Gives the operation its descriptor: its own, or, with a connection, that
  // connection's. Throws std::system_error when no descriptor can be had.
  void Open(QueuedOperation* connection = nullptr);

  // Readable while replies wait; on the connection's descriptor for an
  // operation that shares one; -1 before Open.
  int socket() const;

  // Runs the waiting replies on the calling thread. An operation that shares
  // a connection has nothing of its own to process: kDNSServiceErr_BadParam.
  DNSServiceErrorType ProcessResults();

  // Ends the operation: no reply runs after this returns, and the operation
  // is freed now or, when called from inside a reply of its descriptor, once
  // that ProcessResults returns. A release from another thread waits for a
  // reply in progress. A connection takes its operations with it.
  static void Release(QueuedOperation* op);

  // A connection that Open can join: its operations' replies are processed
  // through it.
  bool IsConnection() const { return connection_; }

  DNSServiceRef AsRef() { return reinterpret_cast<DNSServiceRef>(this); }
  static QueuedOperation* FromRef(DNSServiceRef ref) { return reinterpret_cast<QueuedOperation*>(ref); }

  // Makes a shared connection for *ref.
  static DNSServiceErrorType CreateConnection(DNSServiceRef* ref);

  void* Context = nullptr;

 protected:
  // Queues a reply for the caller's next ProcessResults. Any thread.
  void Queue(std::function<void()> reply);

  // Runs with the operation's lock held as it is released: after it the
  // back-end queues nothing more for it. Returns what must run once the
  // operation is freed (a back-end giving up its own resources), or nothing.
  virtual std::function<void()> Leave() { return {}; }

  // Runs on the caller's thread at the end of a ProcessResults that ran at
  // least one reply of this operation (or, for an operation of its own, at
  // the end of every one), with its lock held and no back-end lock; it may
  // run replies itself.
  virtual void AfterReplies() {}

 private:
  struct Shared;
  struct Reply {
    QueuedOperation* owner;
    std::function<void()> run;
  };

  void RunBatch(std::vector<Reply>& batch);
  // Marks the operation released and detaches it; under the shared lock.
  std::function<void()> Detach();
  static void Free(QueuedOperation* op, std::function<void()> after);

  std::shared_ptr<Shared> shared_;
  bool connection_ = false;
  bool released_ = false;                  // under the shared lock
  std::vector<QueuedOperation*> members_;  // a connection's operations, under the shared lock
  QueuedOperation* joined_ = nullptr;      // the connection an operation shares
};

// The entry points both in-process back-ends share.
std::int32_t QUORVEL_DNSSD_API QueuedServiceRefSockFD(DNSServiceRef sdRef);
DNSServiceErrorType QUORVEL_DNSSD_API QueuedServiceProcessResult(DNSServiceRef sdRef);
void QUORVEL_DNSSD_API QueuedServiceRefDeallocate(DNSServiceRef sdRef);

// The connection that an operation started with `flags` joins: none without
// kDNSServiceFlagsShareConnection, else the one *sdRef holds. False when it
// holds none.
bool JoinsConnection(const DNSServiceRef* sdRef, DNSServiceFlags flags, QueuedOperation*& connection);

}  // namespace quorvel
