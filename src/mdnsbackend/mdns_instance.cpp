#include "mdnsbackend/mdns_instance.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace quorvel {

namespace {

constexpr std::int32_t kEngineClass = 1;  // IN
constexpr std::int32_t kEngineFrame = 1000;
// Bounds on one pass: a flood of datagrams must not keep the lock forever;
// what is left stays readable for the next call.
constexpr int kMaxDatagramsPerCall = 256;
constexpr int kMaxSendsPerPass = 256;

[[noreturn]] void Fail(platform::SocketHandle& s, const char* text) {
  const int error = platform::LastSocketError();
  platform::CloseSocket(s);
  s = platform::kInvalidSocket;
  throw SetupError(std::string(text) + std::to_string(error));
}

platform::SocketHandle OpenMdnsSocket() {
  platform::SocketHandle s = platform::OpenUdpSocket();
  if (s == platform::kInvalidSocket) Fail(s, "Socket could not be created: ");
  if (!platform::SetReuseAddress(s)) Fail(s, "Socket-option(SO_REUSE) could not be set: ");
  if (!platform::BindAnyAddress(s, kMdnsPort)) Fail(s, "Socket could not be bound: ");
  if (!platform::JoinMulticastGroup(s, kMdnsGroup)) Fail(s, "Socket-option(IP_ADD_MEMBERSHIP) could not be set: ");
  if (!platform::SetMulticastTtl(s, kMdnsTtl)) Fail(s, "Socket-option(IP_MULTICAST_TTL) could not be set: ");
  if (!platform::SetMulticastLoop(s, 255)) Fail(s, "Socket-option(IP_MULTICAST_LOOP) could not be set: ");
  if (!platform::SetNonBlocking(s)) Fail(s, "Socket could not be set to non-blocking: ");
  return s;
}

// The engine's wake-up time in milliseconds, kept within what a wait takes.
std::int64_t WakeupMs(const timeval* t) {
  if (t == nullptr) return 0;
  constexpr std::int64_t kMaxMs = std::numeric_limits<std::int32_t>::max();
  if (t->tv_sec < 0) return 0;
  if (t->tv_sec >= kMaxMs / 1000) return kMaxMs;
  return std::clamp<std::int64_t>(t->tv_sec * 1000 + t->tv_usec / 1000, 0, kMaxMs);
}

}  // namespace

std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TmDNS::TmDNS(EngineClock clock) : _message(std::make_unique<tmessage>()), fSendMessage(std::make_unique<tmessage>()) {
  fShutdown = false;
  fmDNSSocket = OpenMdnsSocket();
  try {
    fEvent.Reset();
    fmDNS = engine_new(kEngineClass, kEngineFrame, clock);
    if (fmDNS == nullptr) throw std::bad_alloc();
    fThread = std::make_unique<tmDNSThread>(this);
  } catch (...) {
    if (fmDNS != nullptr) engine_free(fmDNS);
    platform::CloseSocket(fmDNSSocket);
    throw;
  }
}

TmDNS::~TmDNS() {
  Close();
  engine_free(fmDNS);
  platform::CloseSocket(fmDNSSocket);
}

void TmDNS::Start() { fThread->Start(); }

void TmDNS::Close() {
  if (fClosed) return;
  fClosed = true;
  fShutdown = true;
  fEvent.Set();
  fThread->Join();
  // The worker has ended and the caller makes no more calls: no lock needed.
  engine_shutdown(fmDNS);
  SendDue(fSendMessage.get(), false);
}

std::int32_t TmDNS::ProcessResults() {
  std::lock_guard lock(fCritical);
  for (int i = 0; i < kMaxDatagramsPerCall; ++i) {
    const platform::ReceivedDatagram d = platform::ReceiveFrom(fmDNSSocket, buf, sizeof buf);
    if (d.length < 0) break;
    // An empty or oversized datagram is dropped; the ones behind it still count.
    if (d.length == 0 || static_cast<std::size_t>(d.length) > sizeof buf) continue;
    std::memset(_message.get(), 0, sizeof(tmessage));
    dns_message_parse(_message.get(), buf, static_cast<std::size_t>(d.length));
    if (_message->header.qr != 0 && !fSources.Accepts(d.ip, d.port, MonotonicMs())) continue;
    engine_receive(fmDNS, _message.get(), d.ip, d.port);
  }
  DeliverTimedReplyIfDue();
  fEvent.Set();
  return 0;
}

void TmDNS::DeliverTimedReplyIfDue() {
  if (MsUntilTimedReply(MonotonicMs()) == 0) DeliverTimedReply();
}

void TmDNS::SendDue(tmessage* message, bool stop_on_shutdown) {
  for (int i = 0; i < kMaxSendsPerPass; ++i) {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    if (engine_next_packet(fmDNS, message, &ip, &port) == 0 || (stop_on_shutdown && fShutdown)) return;
    const int length = std::clamp(dns_message_length(message), 0, kPacketSize);
    if (!platform::SendTo(fmDNSSocket, dns_message_packet(message), static_cast<std::size_t>(length), ip, port)) {
      return;
    }
  }
}

void tmDNSThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void tmDNSThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void tmDNSThread::Execute() {
  TmDNS& m = *mDNS;
  std::unique_lock lock(m.fCritical);
  try {
    for (;;) {
      if (m.fShutdown) return;
      m.DeliverTimedReplyIfDue();
      std::int64_t ms = WakeupMs(engine_next_wakeup(m.fmDNS));
      const std::int64_t timed = m.MsUntilTimedReply(MonotonicMs());
      if (timed >= 0 && timed < ms) ms = timed;
      if (ms != 0) {
        // Reset under the lock: a signal given after this point is kept
        // until the wait consumes it, so no wake-up is lost.
        m.fEvent.Reset();
        lock.unlock();
        m.fEvent.WaitFor(std::chrono::milliseconds(ms));
        if (m.fShutdown) return;
        lock.lock();
      }
      m.SendDue(m.fSendMessage.get(), true);
    }
  } catch (...) {
    // The worker ends silently; unique_lock leaves fCritical if held.
  }
}

}  // namespace quorvel
