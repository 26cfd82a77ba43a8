// One operation of the built-in back-end: its own UDP socket joined to the
// mDNS group, its own engine with the operation's query, and its own worker
// thread that sends what the engine has due and sleeps until its next
// deadline. The caller's thread receives (ProcessResults); fCritical keeps
// the two threads out of the engine at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "dnswire/dns_message.h"
#include "dnswire/mdns_engine.h"
#include "mdnsbackend/response_source_filter.h"
#include "platform/auto_reset_event.h"
#include "platform/net.h"
#include "startup/dns_sd.h"

namespace quorvel {

constexpr std::uint16_t kMdnsPort = 5353;
constexpr std::uint32_t kMdnsGroup = 0xE00000FB;  // 224.0.0.251
constexpr int kMdnsTtl = 255;
constexpr std::size_t kReceiveSize = 4000;

// A failed set-up step: its text followed by the socket library's error number.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TmDNS;

class tmDNSThread {
 public:
  explicit tmDNSThread(TmDNS* owner) : mDNS(owner) {}
  ~tmDNSThread() { Join(); }
  tmDNSThread(const tmDNSThread&) = delete;
  tmDNSThread& operator=(const tmDNSThread&) = delete;

  void Start();
  void Join();

 private:
  void Execute();

  TmDNS* mDNS;
  std::thread thread_;
};

class TmDNS {
 public:
  // Throws SetupError. Tests give the engine a clock of their own.
  explicit TmDNS(EngineClock clock = {});
  virtual ~TmDNS();
  TmDNS(const TmDNS&) = delete;
  TmDNS& operator=(const TmDNS&) = delete;

  // Starts the worker; the operation's query must be registered first.
  void Start();
  // Reads every waiting datagram into the engine and wakes the worker.
  std::int32_t ProcessResults();
  // Stops the worker and lets the engine finish. Derived classes call it
  // first in their destructors, so no reply runs into a half-destroyed object.
  void Close();

  platform::SocketHandle socket() const { return fmDNSSocket; }
  pmdnsd_struct engine() const { return fmDNS; }

  DNSServiceRef AsRef() { return reinterpret_cast<DNSServiceRef>(this); }
  static TmDNS* FromRef(DNSServiceRef ref) { return reinterpret_cast<TmDNS*>(ref); }

  void* Context = nullptr;

 protected:
  // A reply that falls due by time rather than by an answer. Both are called
  // with fCritical held.
  virtual std::int64_t MsUntilTimedReply(std::int64_t /*now_ms*/) { return -1; }
  virtual void DeliverTimedReply() {}

 private:
  friend class tmDNSThread;

  void DeliverTimedReplyIfDue();
  void SendDue(tmessage* message, bool stop_on_shutdown);

  std::atomic<bool> fShutdown{false};
  platform::SocketHandle fmDNSSocket = platform::kInvalidSocket;
  pmdnsd_struct fmDNS = nullptr;
  platform::AutoResetEvent fEvent;
  std::unique_ptr<tmDNSThread> fThread;
  std::recursive_mutex fCritical;
  bool fClosed = false;
  ResponseSourceFilter fSources;
  std::uint8_t buf[kReceiveSize] = {};
  std::unique_ptr<tmessage> _message;
  std::unique_ptr<tmessage> fSendMessage;
};

// Milliseconds on the monotonic clock that timed replies use.
std::int64_t MonotonicMs();

}  // namespace quorvel
