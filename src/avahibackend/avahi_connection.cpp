#include "avahibackend/avahi_connection.h"

#include <sys/time.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "avahibackend/operation_hooks.h"
#include "dnssd/start_failure.h"
#include "platform/debug_output.h"

namespace quorvel::avahi {

namespace {

// A daemon away for longer than a restart takes has taken what it knew with
// it: the browsers' items go then, and come back as new when it returns.
constexpr int kForgetAfterMs = 10000;
// How soon a connection that could not be made at all is tried again.
constexpr int kReconnectRetryMs = 1000;
constexpr int kNow = 0;

std::mutex users_lock;  // guards the two below; never taken on the loop thread
Connection* connection = nullptr;
int users = 0;

// The daemon, or the bus that reaches it, is not there: the front-end says
// that the service does not answer, once.
class DaemonAway : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool Answering(AvahiClientState state) {
  return state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_COLLISION;
}

}  // namespace

Connection* Connection::Acquire(DNSServiceErrorType& error) {
  std::lock_guard lock(users_lock);
  if (connection == nullptr) {
    try {
      connection = new Connection();
    } catch (const DaemonAway&) {
      error = kDNSServiceErr_Unknown;
      return nullptr;
    } catch (const std::exception& e) {
      // No loop or no memory: the start fails, saying why.
      error = StartFailed("the client of avahi-daemon", e);
      return nullptr;
    }
  }
  bool answering = false;
  // A connection that waits for the daemon to come back takes operations:
  // they are made when it is back, and browsing resumes with no failure.
  connection->Locked([&answering] { answering = connection->answering_ || connection->lost_; });
  if (!answering) {
    if (users == 0) {
      delete connection;
      connection = nullptr;
    }
    error = kDNSServiceErr_Unknown;
    return nullptr;
  }
  ++users;
  return connection;
}

void Connection::Release() {
  std::lock_guard lock(users_lock);
  if (--users > 0) return;
  delete connection;
  connection = nullptr;
}

bool Connection::Exists() {
  std::lock_guard lock(users_lock);
  return connection != nullptr;
}

bool Connection::Away() {
  std::lock_guard lock(users_lock);
  if (connection == nullptr) return false;
  bool away = false;
  connection->Locked([&away] { away = connection->lost_ && !connection->answering_; });
  return away;
}

bool Connection::DaemonAnswers() {
  const ClientLibrary& avahi = Avahi();
  AvahiSimplePoll* poll = avahi.avahi_simple_poll_new();
  if (poll == nullptr) return false;
  int error = 0;
  // Without AVAHI_CLIENT_NO_FAIL the client is not made when the daemon is away.
  AvahiClient* client =
      avahi.avahi_client_new(avahi.avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  const bool answers = client != nullptr && Answering(avahi.avahi_client_get_state(client));
  if (client != nullptr) avahi.avahi_client_free(client);
  avahi.avahi_simple_poll_free(poll);
  return answers;
}

Connection::Connection() {
  const ClientLibrary& avahi = Avahi();
  poll_ = avahi.avahi_threaded_poll_new();
  if (poll_ == nullptr) throw std::runtime_error("no event loop");
  int error = 0;
  // The state callback runs inside avahi_client_new, before the loop starts.
  client_ =
      avahi.avahi_client_new(avahi.avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &OnClientState, this, &error);
  if (client_ == nullptr || avahi.avahi_threaded_poll_start(poll_) < 0) {
    const std::string why = client_ == nullptr ? avahi.avahi_strerror(error) : "no loop thread";
    if (client_ != nullptr) avahi.avahi_client_free(client_);
    avahi.avahi_threaded_poll_free(poll_);
    if (client_ == nullptr && error == AVAHI_ERR_NO_DAEMON) throw DaemonAway(why);
    throw std::runtime_error(why);
  }
}

Connection::~Connection() {
  const ClientLibrary& avahi = Avahi();
  avahi.avahi_threaded_poll_stop(poll_);  // the loop thread has ended when this returns
  StopTimer(reconnect_timer_);
  StopTimer(forget_timer_);
  for (auto& [key, browser] : browsers_) browser->Free();
  browsers_.clear();
  if (client_ != nullptr) avahi.avahi_client_free(client_);
  avahi.avahi_threaded_poll_free(poll_);
}

void Connection::Locked(const std::function<void()>& fn) {
  const ClientLibrary& avahi = Avahi();
  avahi.avahi_threaded_poll_lock(poll_);
  fn();
  avahi.avahi_threaded_poll_unlock(poll_);
}

int Connection::Join(OperationHooks* op) {
  joined_.push_back(op);
  return op->Begin(*this);
}

void Connection::Leave(OperationHooks* op) {
  std::erase(joined_, op);
  op->End(*this);
}

int Connection::Watch(const BrowserKey& key, OperationHooks* op) {
  auto& browser = browsers_[key];
  if (!browser) {
    browser = std::make_unique<Browser>(key);
    // While the daemon is away the browser is made when it returns.
    const int error = answering_ ? Make(browser.get()) : AVAHI_OK;
    if (error != AVAHI_OK) {
      browsers_.erase(key);
      return error;
    }
  }
  browser->Watch(op);
  return AVAHI_OK;
}

void Connection::Unwatch(const BrowserKey& key, OperationHooks* op) {
  const auto it = browsers_.find(key);
  if (it == browsers_.end()) return;
  Browser* browser = it->second.get();
  browser->Unwatch(op);
  if (browser->Watched()) return;
  const bool held_object = browser->Live();
  browser->Free();
  Unmake(browser);
  browsers_.erase(it);
  if (held_object) ObjectFreed();
}

int Connection::Make(ObjectHolder* holder) {
  int error = holder->MakeObject(client_);
  while (error == AVAHI_ERR_TOO_MANY_OBJECTS && !reclaimable_.empty()) {
    ObjectHolder* victim = reclaimable_.front();
    reclaimable_.pop_front();
    victim->Park();
    parked_.push_back(victim);
    error = holder->MakeObject(client_);
  }
  if (error != AVAHI_ERR_TOO_MANY_OBJECTS) return error;
  waiting_.push_back(holder);
  return AVAHI_OK;
}

void Connection::Unmake(ObjectHolder* holder) {
  std::erase(waiting_, holder);
  std::erase(reclaimable_, holder);
  std::erase(parked_, holder);
}

void Connection::Reclaimable(ObjectHolder* holder) {
  if (std::find(reclaimable_.begin(), reclaimable_.end(), holder) != reclaimable_.end()) return;
  if (waiting_.empty() || !answering_) {
    reclaimable_.push_back(holder);
    return;
  }
  // Another waits for an object: this one has given its first answer.
  holder->Park();
  parked_.push_back(holder);
  ObjectHolder* next = waiting_.front();
  const int error = next->MakeObject(client_);
  if (error == AVAHI_ERR_TOO_MANY_OBJECTS) return;
  waiting_.pop_front();
  if (error != AVAHI_OK) platform::OutputDebugString(std::string("avahi: refused: ") + Avahi().avahi_strerror(error));
}

void Connection::ObjectFreed() {
  for (std::deque<ObjectHolder*>* line : {&waiting_, &parked_}) {
    while (!line->empty() && answering_) {
      ObjectHolder* holder = line->front();
      const int error = holder->MakeObject(client_);
      if (error == AVAHI_ERR_TOO_MANY_OBJECTS) return;
      line->pop_front();
      if (error != AVAHI_OK)
        platform::OutputDebugString(std::string("avahi: refused: ") + Avahi().avahi_strerror(error));
    }
  }
}

AvahiTimeout* Connection::StartTimer(int ms, AvahiTimeoutCallback callback, void* data) {
  timeval due{};
  gettimeofday(&due, nullptr);
  due.tv_sec += ms / 1000;
  due.tv_usec += (ms % 1000) * 1000;
  if (due.tv_usec >= 1000000) {
    due.tv_sec += 1;
    due.tv_usec -= 1000000;
  }
  const AvahiPoll* api = Avahi().avahi_threaded_poll_get(poll_);
  return api->timeout_new(api, &due, callback, data);
}

void Connection::StopTimer(AvahiTimeout*& timer) {
  if (timer == nullptr) return;
  Avahi().avahi_threaded_poll_get(poll_)->timeout_free(timer);
  timer = nullptr;
}

void Connection::OnClientState(AvahiClient* client, AvahiClientState state, void* self) {
  auto* c = static_cast<Connection*>(self);
  // Inside avahi_client_new the pointer has not been returned yet.
  c->client_ = client;
  if (state == AVAHI_CLIENT_FAILURE) {
    c->Lost();
    return;
  }
  const bool was_answering = c->answering_;
  c->answering_ = Answering(state);  // otherwise connecting: the daemon is not there (yet)
  if (c->answering_ && !was_answering && c->lost_) c->Restored();
  const std::vector<OperationHooks*> joined = c->joined_;
  for (OperationHooks* op : joined) op->OnClientState(state);
}

void Connection::Lost() {
  const bool was_answering = answering_;
  answering_ = false;
  if (!lost_) {
    lost_ = true;
    if (was_answering) platform::OutputDebugString("avahi-daemon went away; browsing resumes when it is back");
    // The objects died with the client; they are given back before it goes.
    for (auto& [key, browser] : browsers_) browser->Free();
    waiting_.clear();
    reclaimable_.clear();
    parked_.clear();
    const std::vector<OperationHooks*> joined = joined_;
    for (OperationHooks* op : joined) op->OnConnectionLost();
    StopTimer(forget_timer_);
    forget_timer_ = StartTimer(kForgetAfterMs, &OnForget, this);
  }
  // Not inside the client's own callback: it is freed and made anew from the loop.
  StopTimer(reconnect_timer_);
  reconnect_timer_ = StartTimer(was_answering ? kNow : kReconnectRetryMs, &OnReconnect, this);
}

void Connection::OnReconnect(AvahiTimeout*, void* self) {
  auto* c = static_cast<Connection*>(self);
  const ClientLibrary& avahi = Avahi();
  c->StopTimer(c->reconnect_timer_);
  if (c->client_ != nullptr) avahi.avahi_client_free(c->client_);
  c->client_ = nullptr;
  int error = 0;
  AvahiClient* client =
      avahi.avahi_client_new(avahi.avahi_threaded_poll_get(c->poll_), AVAHI_CLIENT_NO_FAIL, &OnClientState, c, &error);
  c->client_ = client;
  // No client at all (the bus itself is away): try again shortly.
  if (client == nullptr) c->reconnect_timer_ = c->StartTimer(kReconnectRetryMs, &OnReconnect, c);
}

void Connection::OnForget(AvahiTimeout*, void* self) {
  auto* c = static_cast<Connection*>(self);
  c->StopTimer(c->forget_timer_);
  if (c->answering_) return;
  for (auto& [key, browser] : c->browsers_) browser->Forget();
}

void Connection::Restored() {
  lost_ = false;
  StopTimer(forget_timer_);
  for (auto& [key, browser] : browsers_) {
    browser->Reconnected();
    if (Make(browser.get()) != AVAHI_OK) platform::OutputDebugString("avahi: browsing " + key.name + " refused");
  }
}

}  // namespace quorvel::avahi
