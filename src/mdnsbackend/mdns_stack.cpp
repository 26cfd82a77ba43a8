#include "mdnsbackend/mdns_stack.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "dnswire/dns_types.h"
#include "dnswire/mdns_publish.h"
#include "mdnsbackend/mdns_instance.h"

namespace quorvel {

namespace {

constexpr int kMulticastTtl = 255;
// Bounds on one pass: a flood of datagrams must not keep the engine lock or
// the sends waiting forever; what is left is read in the next pass.
constexpr int kMaxDatagramsPerPass = 256;
constexpr int kMaxSendsPerPass = 256;
// Queries started within this long of each other ask in one datagram: a
// responder that hears several queries close together may hold its answer
// back for half a second to aggregate them (RFC 6762 section 6.4), while one
// query of several questions is answered within 20 to 120 ms (section 6).
constexpr std::int64_t kGatherQuestionsMs = 20;

std::mutex stack_mutex;  // guards the three below
std::unique_ptr<MdnsStack> stack;
int stack_users = 0;
EngineClock next_clock;

// The engine's clock: a wall-clock step (NTP, the user) must neither expire
// the whole cache nor keep its entries forever.
timeval MonotonicNow(void*) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  return timeval{us / 1000000, static_cast<std::int32_t>(us % 1000000)};
}

[[noreturn]] void Fail(const char* text) {
  throw SetupError(std::string(text) + std::to_string(platform::LastSocketError()));
}

void SetUp(platform::SocketHandle& s) {
  s = platform::OpenUdpSocket();
  if (s == platform::kInvalidSocket) Fail("Socket could not be created: ");
  // Other mDNS software on the host (a system daemon) holds the port too.
  if (!platform::SetReuseAddress(s)) Fail("Socket-option(SO_REUSE) could not be set: ");
  if (!platform::BindAnyAddress(s, dns::kMdnsPort)) Fail("Socket could not be bound: ");
  if (!platform::JoinMulticastGroup(s, dns::kMdnsGroup)) Fail("Socket-option(IP_ADD_MEMBERSHIP) could not be set: ");
  if (!platform::SetMulticastTtl(s, kMulticastTtl)) Fail("Socket-option(IP_MULTICAST_TTL) could not be set: ");
  if (!platform::SetMulticastLoop(s, 255)) Fail("Socket-option(IP_MULTICAST_LOOP) could not be set: ");
  if (!platform::SetNonBlocking(s)) Fail("Socket could not be set to non-blocking: ");
}

int WaitMs(std::int64_t ms) { return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 86'400'000)); }

}  // namespace

MdnsStack& MdnsStack::Acquire() {
  std::lock_guard lock(stack_mutex);
  if (!stack) stack.reset(new MdnsStack(next_clock.read ? next_clock : EngineClock{&MonotonicNow, nullptr}));
  ++stack_users;
  return *stack;
}

void MdnsStack::Release() {
  std::lock_guard lock(stack_mutex);
  if (stack_users > 0 && --stack_users == 0) stack.reset();
}

bool MdnsStack::Exists() {
  std::lock_guard lock(stack_mutex);
  return stack != nullptr;
}

void MdnsStack::SetEngineClockForTests(EngineClock clock) {
  std::lock_guard lock(stack_mutex);
  next_clock = clock;
}

MdnsStack::Socket::Socket() {
  try {
    SetUp(fd);
  } catch (...) {
    platform::CloseSocket(fd);
    throw;
  }
}

MdnsStack::MdnsStack(EngineClock clock)
    : core_(clock),
      receive_buffer_(std::make_unique<std::uint8_t[]>(kPacketSize)),
      received_(std::make_unique<tmessage>()),
      sending_(std::make_unique<tmessage>()) {
  // A fresh query's first answers come at once rather than after the
  // responders' 20 to 120 ms; should another program on this host take the
  // unicast reply, the query's next question, a second later, asks on the group.
  core_.engine()->unicast_first = true;
  // Questions reach the engine only from the thread, which owns sources_.
  engine_set_on_link(core_.engine(), EngineOnLink{[](void* self, std::uint32_t ip) {
                                                    return static_cast<MdnsStack*>(self)->sources_.OnLinkSource(
                                                        ip, MonotonicMs());
                                                  },
                                                  this});
  thread_ = std::thread([this] { Run(); });
}

MdnsStack::~MdnsStack() {
  stopping_ = true;
  wake_.Signal();
  if (thread_.joinable()) thread_.join();
  // The thread has ended: what the engine still owes (goodbyes of published
  // records) goes out now.
  engine_shutdown(core_.engine());
  SendDue(true);
}

void MdnsStack::Start(TmDNS* op, const std::vector<StackQuery>& queries) {
  {
    std::lock_guard lock(engine_lock_);
    op->fStack = this;
    core_.Add(op, queries);
    if (gather_until_ms_ == 0) gather_until_ms_ = MonotonicMs() + kGatherQuestionsMs;
  }
  wake_.Signal();
}

void MdnsStack::Stop(TmDNS* op) {
  {
    std::lock_guard lock(engine_lock_);
    core_.Remove(op);
    op->OnLeave(core_.engine());
  }
  wake_.Signal();  // goodbyes the operation left go out now
}

void MdnsStack::WithEngine(const std::function<void(pmdnsd_struct)>& fn) {
  {
    std::lock_guard lock(engine_lock_);
    fn(core_.engine());
  }
  wake_.Signal();
}

StackCounters MdnsStack::Counters() const {
  std::lock_guard lock(engine_lock_);
  return counters_;
}

void MdnsStack::Run() {
  try {
    while (!stopping_) {
      std::int64_t wait = 0;
      {
        std::lock_guard lock(engine_lock_);
        const std::int64_t now = MonotonicMs();
        core_.DeliverTimed(now);
        if (gather_until_ms_ != 0 && now >= gather_until_ms_) gather_until_ms_ = 0;
        if (gather_until_ms_ == 0) SendDue(false);
        wait = core_.MsUntilDue(now);
        if (gather_until_ms_ != 0) wait = std::min(wait, gather_until_ms_ - now);
      }
      const int fds[2] = {socket_.fd, wake_.Fd()};
      bool ready[2] = {false, false};
      if (platform::WaitReadable(fds, ready, 2, WaitMs(wait)) == platform::WaitResult::kFailed) return;
      if (ready[1]) wake_.Clear();
      if (ready[0]) ReceiveWaiting();
    }
  } catch (...) {
    // The thread ends silently; releases still complete.
  }
}

void MdnsStack::ReceiveWaiting() {
  for (int i = 0; i < kMaxDatagramsPerPass && !stopping_; ++i) {
    const platform::ReceivedDatagram d = platform::ReceiveFrom(socket_.fd, receive_buffer_.get(), kPacketSize);
    if (d.length < 0) return;
    std::lock_guard lock(engine_lock_);
    ++counters_.received;
    // An empty or oversized datagram is dropped; the ones behind it still count.
    if (d.length == 0 || d.length > kPacketSize) {
      ++counters_.refused;
      continue;
    }
    std::memset(static_cast<void*>(received_.get()), 0, sizeof(tmessage));
    const ParseResult parsed =
        dns_message_parse(received_.get(), receive_buffer_.get(), static_cast<std::size_t>(d.length));
    if (parsed != ParseResult::kWhole) ++counters_.malformed;
    if (parsed == ParseResult::kNoHeader) continue;
    // RFC 6762 sections 6 and 11: believe responses from port 5353 on a
    // network this host is directly attached to only.
    if (received_->header.qr != 0 && !sources_.Accepts(d.ip, d.port, MonotonicMs())) {
      ++counters_.refused;
      continue;
    }
    core_.Receive(received_.get(), d.ip, d.port);
  }
}

void MdnsStack::SendDue(bool final) {
  for (int i = 0; i < kMaxSendsPerPass; ++i) {
    if (!final && stopping_) return;
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    if (core_.NextPacket(sending_.get(), &ip, &port) == 0) return;
    const int length = std::clamp(dns_message_length(sending_.get()), 0, kPacketSize);
    // A failed send drops this datagram and ends the pass; the engine asks
    // again on its schedule.
    if (!platform::SendTo(socket_.fd, dns_message_packet(sending_.get()), static_cast<std::size_t>(length), ip,
                          port)) {
      return;
    }
  }
}

}  // namespace quorvel
