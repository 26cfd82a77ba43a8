// The process's one connection to avahi-daemon: one client of the daemon (one
// system-bus connection) and one event-loop thread, made by the first
// operation and ended with the last. The daemon's callbacks run on the loop
// thread under the loop's lock; every other thread takes that lock through
// Locked() before it touches the client, a browser or an operation's objects.
//
// The client is made with AVAHI_CLIENT_NO_FAIL: when the daemon goes away the
// connection is made anew and waits for it; when it is back every browser is
// made again, and what it does not report again is gone. Operations started
// while the daemon is away (and the connection waits for it) are made when
// it is back; only when no connection could find the daemon do they fail,
// so the front-ends can say so.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "avahibackend/avahi_browser.h"
#include "avahibackend/avahi_client_library.h"
#include "dnssd/dns_sd_interface.h"

namespace quorvel::avahi {

class OperationHooks;

class Connection {
 public:
  // The process's connection, made on the first call. Null when the daemon
  // does not answer (error: kDNSServiceErr_Unknown). Every other result is
  // matched by one Release().
  static Connection* Acquire(DNSServiceErrorType& error);
  static void Release();
  // Whether a connection exists (tests: none while no operation runs).
  static bool Exists();
  // Whether the daemon answers a client of its own, asked once and let go.
  static bool DaemonAnswers();
  // Whether the process's connection waits for a daemon that went away.
  static bool Away();

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs fn with the loop lock held. Never from the loop thread, whose
  // callbacks hold the lock already.
  void Locked(const std::function<void()>& fn);

  // The rest is called with the loop lock held.

  // The operation asks the daemon for what it needs (its Begin) and hears of
  // client states from now on. An avahi error, or 0.
  int Join(OperationHooks* op);
  // It gives everything back (its End) and hears nothing more.
  void Leave(OperationHooks* op);

  // Joins op to the shared browser of key, made when nobody watched it yet.
  // An avahi error when the daemon refuses it (a browser refused for the
  // daemon's objects-per-client limit waits for a free object instead).
  int Watch(const BrowserKey& key, OperationHooks* op);
  void Unwatch(const BrowserKey& key, OperationHooks* op);

  // The client while the daemon answers; null while it is away.
  AvahiClient* client() const { return answering_ ? client_ : nullptr; }

  // Makes the holder's object now, or, when the daemon refuses it for its
  // objects-per-client limit, after parking an object that may be given up
  // (see Reclaimable), or else as soon as another object is given back. An
  // avahi error other than that limit, or 0.
  int Make(ObjectHolder* holder);
  // The holder's object is no longer wanted (it may still be waiting, or
  // parked).
  void Unmake(ObjectHolder* holder);
  // An object of the daemon was given back: one waiting, or else one
  // parked, may be made now.
  void ObjectFreed();
  // The holder's object has done its first work (a resolver that answered)
  // and may be parked for a holder the limit refuses: the first answers of
  // every instance before the changes of some.
  void Reclaimable(ObjectHolder* holder);

  // A one-shot timer on the loop thread, due after ms milliseconds.
  AvahiTimeout* StartTimer(int ms, AvahiTimeoutCallback callback, void* data);
  void StopTimer(AvahiTimeout*& timer);

 private:
  Connection();  // throws std::runtime_error when no client can be made

  static void OnClientState(AvahiClient* client, AvahiClientState state, void* self);
  static void OnReconnect(AvahiTimeout*, void* self);
  static void OnForget(AvahiTimeout*, void* self);
  void Lost();
  void Restored();

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  bool answering_ = false;  // the client is in one of the daemon's states
  bool lost_ = false;       // the daemon went away since the browsers were made
  AvahiTimeout* reconnect_timer_ = nullptr;
  AvahiTimeout* forget_timer_ = nullptr;
  std::map<BrowserKey, std::unique_ptr<Browser>> browsers_;
  std::deque<ObjectHolder*> waiting_;      // refused for the daemon's objects-per-client limit
  std::deque<ObjectHolder*> reclaimable_;  // may be parked, oldest first
  std::deque<ObjectHolder*> parked_;       // gave their object up, made again when one is free
  std::vector<OperationHooks*> joined_;
};

}  // namespace quorvel::avahi
