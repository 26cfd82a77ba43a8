#include "mdnsbackend/mdns_stack.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "dnswire/dns_message_builder.h"
#include "dnswire/dns_message_parser.h"
#include "dnswire/dns_types.h"
#include "mdnsbackend/link_choice.h"
#include "mdnsbackend/stack_failure.h"
#include "platform/debug_output.h"
#include "platform/tick_count.h"

namespace quorvel {

namespace {

using platform::IpFamily;

constexpr int kMulticastHops = 255;
// Bounds on one pass: a flood of datagrams must not keep the engine lock or
// the sends waiting forever; what is left is read in the next pass.
constexpr int kMaxDatagramsPerPass = 256;
constexpr int kMaxSendsPerPass = 256;
// Queries started within this long of each other ask in one datagram: a
// responder that hears several queries close together may hold its answer
// back for half a second to aggregate them (RFC 6762 section 6.4), while one
// query of several questions is answered within 20 to 120 ms (section 6).
constexpr std::int64_t kGatherQuestionsMs = 20;
// A flood of interface notices (a container host adding and removing
// hundreds of interfaces) costs at most one look a second.
constexpr std::int64_t kRescanGapMs = 1000;
// Without notices the interfaces are looked at this often.
constexpr std::int64_t kUnnoticedRescanMs = 3000;

std::mutex stack_mutex;  // guards the three below
std::unique_ptr<MdnsStack> stack;
int stack_users = 0;
EngineClock next_clock;

// The engine's clock: a wall-clock step (NTP, the user) must neither expire
// the whole cache nor keep its entries forever.
timeval MonotonicNow(void*) {
  const std::int64_t us = platform::MonotonicUs();
  return timeval{us / 1000000, static_cast<std::int32_t>(us % 1000000)};
}

int WaitMs(std::int64_t ms) { return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 86'400'000)); }

const char* FamilyName(IpFamily family) { return family == IpFamily::kIPv6 ? "IPv6" : "IPv4"; }

std::string Failed(const char* text) { return std::string(text) + std::to_string(platform::LastSocketError()); }

// The first failed step's text followed by the error number, or empty.
std::string SetUp(platform::SocketHandle& s, IpFamily family) {
  const bool v6 = family == IpFamily::kIPv6;
  s = platform::OpenUdpSocket(family);
  if (s == platform::kInvalidSocket) return Failed("Socket could not be created: ");
  // Other mDNS software on the host (a system daemon) holds the port too.
  if (!platform::SetReuseAddress(s)) return Failed("Socket-option(SO_REUSE) could not be set: ");
  if (v6 && !platform::SetIpv6Only(s)) return Failed("Socket-option(IPV6_V6ONLY) could not be set: ");
  if (!platform::BindAnyAddress(s, family, dns::kMdnsPort)) return Failed("Socket could not be bound: ");
  if (!platform::SetMulticastHops(s, family, kMulticastHops))
    return Failed(v6 ? "Socket-option(IPV6_MULTICAST_HOPS) could not be set: "
                     : "Socket-option(IP_MULTICAST_TTL) could not be set: ");
  if (!platform::SetMulticastLoop(s, family, true))
    return Failed(v6 ? "Socket-option(IPV6_MULTICAST_LOOP) could not be set: "
                     : "Socket-option(IP_MULTICAST_LOOP) could not be set: ");
  if (!platform::SetReceiveArrivalInterface(s, family))
    return Failed(v6 ? "Socket-option(IPV6_RECVPKTINFO) could not be set: "
                     : "Socket-option(IP_PKTINFO) could not be set: ");
  // Only a help: where it is missing, datagrams of other links are told by
  // the interface they arrived on.
  platform::SetOnlyJoinedGroups(s, family);
  if (!platform::SetNonBlocking(s)) return Failed("Socket could not be set to non-blocking: ");
  return {};
}

bool HasFamily(const platform::NetInterface& n, IpFamily family) {
  return std::any_of(n.addresses.begin(), n.addresses.end(),
                     [&](const platform::InterfaceAddress& a) { return a.ip.family == family; });
}

bool SameAddresses(const std::vector<platform::InterfaceAddress>& a, const std::vector<platform::InterfaceAddress>& b) {
  return a.size() == b.size() && std::is_permutation(a.begin(), a.end(), b.begin());
}

}  // namespace

MdnsStack& MdnsStack::Acquire() {
  std::lock_guard lock(stack_mutex);
  if (stack && stack->failed_) throw SetupError(stack->failure_);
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

bool MdnsStack::RefreshQueries() {
  // Held throughout, so that the last operation's release cannot end the
  // stack meanwhile; nothing takes this lock under the engine lock.
  std::lock_guard lock(stack_mutex);
  if (!stack || stack->failed_) return false;
  stack->WithCore([](MdnsStackCore& core) { core.Refresh(); });
  return true;
}

void MdnsStack::SetEngineClockForTests(EngineClock clock) {
  std::lock_guard lock(stack_mutex);
  next_clock = clock;
}

MdnsStack::FamilySocket::FamilySocket(IpFamily f) : family(f) {
  failure = SetUp(fd, family);
  if (failure.empty()) return;
  platform::CloseSocket(fd);
  fd = platform::kInvalidSocket;
}

MdnsStack::MdnsStack(EngineClock clock)
    : v4_(IpFamily::kIPv4),
      v6_(IpFamily::kIPv6),
      monitor_(platform::InterfaceMonitor::Open()),
      // A fresh query's first answers come at once rather than after the
      // responders' 20 to 120 ms; should another program on this host take
      // the unicast reply, the query's next question, a second later, asks
      // on the group.
      core_(clock, true),
      receive_buffer_(std::make_unique<std::uint8_t[]>(kPacketSize)),
      received_(std::make_unique<tmessage>()),
      sending_(std::make_unique<tmessage>()) {
  for (const FamilySocket* s : {&v4_, &v6_})
    if (!s->usable())
      SayOnce(FamilyName(s->family), std::string(FamilyName(s->family)) + " is not used: " + s->failure);
  // The links are there before the first operation's queries, so that they
  // ask at once.
  Rescan();
  thread_ = std::thread([this] { Run(); });
}

bool MdnsStack::CheckSockets() {
  if (v4_.usable() || v6_.usable()) return true;
  // Said here, before the throw: with no descriptor left even a look at the
  // exception may fail.
  ReportStackFailure(v4_.failure);
  throw SetupError(v4_.failure);
}

MdnsStack::~MdnsStack() {
  stopping_ = true;
  wake_.Signal();
  if (thread_.joinable()) thread_.join();
  // The thread has ended: what the engines still owe (goodbyes of published
  // records) goes out now.
  core_.Shutdown();
  SendDue(true);
}

void MdnsStack::Start(MdnsStackHooks* op, const std::vector<StackQuery>& queries) {
  {
    std::lock_guard lock(engine_lock_);
    op->OnJoin(*this);
    core_.Add(op, queries);
    if (gather_until_ms_ == 0) gather_until_ms_ = platform::MonotonicMs() + kGatherQuestionsMs;
  }
  wake_.Signal();
}

void MdnsStack::Stop(MdnsStackHooks* op) {
  {
    std::lock_guard lock(engine_lock_);
    core_.Remove(op);
    op->OnLeave();
  }
  wake_.Signal();  // goodbyes the operation left go out now
}

void MdnsStack::WithCore(const std::function<void(MdnsStackCore&)>& fn) {
  {
    std::lock_guard lock(engine_lock_);
    fn(core_);
  }
  wake_.Signal();
}

StackCounters MdnsStack::Counters() const {
  std::lock_guard lock(engine_lock_);
  return counters_;
}

std::vector<MdnsLinkInfo> MdnsStack::Links() const {
  std::lock_guard lock(engine_lock_);
  std::vector<MdnsLinkInfo> out;
  for (std::uint32_t index : core_.LinkIndexes()) out.push_back(*core_.Link(index));
  return out;
}

void MdnsStack::Run() {
  try {
    while (!stopping_) RunOnce();
    return;
  } catch (const std::exception& e) {
    failure_ = std::string("the mDNS stack stopped: ") + e.what();
  } catch (...) {
    failure_ = "the mDNS stack stopped on an unknown error";
  }
  failed_ = true;
  platform::OutputDebugString(failure_);
  ReportStackFailure(failure_);
}

void MdnsStack::RunOnce() {
  std::int64_t wait = 0;
  const std::int64_t now = platform::MonotonicMs();
  {
    std::lock_guard lock(engine_lock_);
    core_.DeliverTimed(now);
    if (gather_until_ms_ != 0 && now >= gather_until_ms_) gather_until_ms_ = 0;
    if (gather_until_ms_ == 0) SendDue(false);
    wait = core_.MsUntilDue(now);
    if (gather_until_ms_ != 0) wait = std::min(wait, gather_until_ms_ - now);
  }
  if (!monitor_ && rescan_at_ms_ == 0) rescan_at_ms_ = last_scan_ms_ + kUnnoticedRescanMs;
  if (rescan_at_ms_ != 0) wait = std::min(wait, std::max<std::int64_t>(rescan_at_ms_ - now, 0));
  constexpr std::size_t kFirstExtra = 4;
  std::vector<int> fds = {v4_.fd, v6_.fd, wake_.Fd(), monitor_ ? monitor_->Fd() : -1};
  for (const auto& socket : extra_) fds.push_back(socket->fd);
  const auto ready = std::make_unique<bool[]>(fds.size());
  if (platform::WaitReadable(fds.data(), ready.get(), fds.size(), WaitMs(wait)) == platform::WaitResult::kFailed)
    throw std::runtime_error(Failed("waiting for the sockets failed: "));
  if (ready[2]) wake_.Clear();
  if (ready[3] && monitor_->Drain() && rescan_at_ms_ == 0)
    rescan_at_ms_ = std::max(platform::MonotonicMs(), last_scan_ms_ + kRescanGapMs);
  // A rescan may add sockets, never take one away: those waited on stay.
  if (rescan_at_ms_ != 0 && platform::MonotonicMs() >= rescan_at_ms_) Rescan();
  if (ready[0]) ReceiveWaiting(v4_);
  if (ready[1]) ReceiveWaiting(v6_);
  for (std::size_t i = kFirstExtra; i < fds.size(); ++i)
    if (ready[i]) ReceiveWaiting(*extra_[i - kFirstExtra]);
}

void MdnsStack::ReceiveWaiting(FamilySocket& socket) {
  for (int i = 0; i < kMaxDatagramsPerPass && !stopping_; ++i) {
    const platform::ReceivedDatagram d = platform::ReceiveFrom(socket.fd, receive_buffer_.get(), kPacketSize);
    if (d.length < 0) return;
    const std::uint32_t index = LinkOf(d);
    std::lock_guard lock(engine_lock_);
    ++counters_.received;
    const MdnsLinkInfo* link = core_.Link(index);
    const bool joined = link != nullptr && (socket.family == IpFamily::kIPv6 ? link->ipv6 : link->ipv4);
    // An empty or oversized datagram, or one of a link not in use, is
    // dropped; the ones behind it still count.
    if (d.length == 0 || d.length > kPacketSize || !joined) {
      ++counters_.refused;
      continue;
    }
    std::memset(static_cast<void*>(received_.get()), 0, sizeof(tmessage));
    const ParseResult parsed =
        dns_message_parse(received_.get(), receive_buffer_.get(), static_cast<std::size_t>(d.length));
    if (parsed != ParseResult::kWhole) ++counters_.malformed;
    if (parsed == ParseResult::kNoHeader) continue;
    const MdnsPeer from = PeerOf(d.from);
    // RFC 6762 sections 6 and 11: responses only from port 5353 on a network
    // attached to the link they arrived on.
    if (received_->header.qr != 0 && !BelievedResponder(*link, from)) {
      ++counters_.refused;
      continue;
    }
    core_.Receive(index, received_.get(), from);
  }
}

std::uint32_t MdnsStack::LinkOf(const platform::ReceivedDatagram& d) const {
  for (const auto& [ip, link] : own_addresses_)
    if (ip == d.from.ip) return link;
  return d.interface_index;
}

void MdnsStack::SendDue(bool final) {
  for (int i = 0; i < kMaxSendsPerPass; ++i) {
    if (!final && stopping_) return;
    std::uint32_t link = 0;
    MdnsPeer to;
    if (core_.NextPacket(sending_.get(), &link, &to) == 0) return;
    const MdnsLinkInfo* info = core_.Link(link);
    if (info == nullptr) continue;
    const auto length = static_cast<std::size_t>(std::clamp(dns_message_length(sending_.get()), 0, kPacketSize));
    const std::uint8_t* data = dns_message_packet(sending_.get());
    // A failed send drops this datagram; the engine asks again on its schedule.
    if (to.kind == MdnsPeer::Kind::kGroup) {
      if (info->ipv4) SendToGroup(v4_, data, length, link);
      if (info->ipv6) SendToGroup(v6_, data, length, link);
      continue;
    }
    FamilySocket& socket = to.kind == MdnsPeer::Kind::kIPv6 ? v6_ : v4_;
    if (socket.usable()) platform::SendTo(socket.fd, data, length, SocketAddressOf(to, link));
  }
}

void MdnsStack::SendToGroup(FamilySocket& socket, const std::uint8_t* data, std::size_t length, std::uint32_t link) {
  if (socket.multicast_link != link) {
    if (!platform::SetMulticastInterface(socket.fd, socket.family, link)) return;
    socket.multicast_link = link;
  }
  platform::SendTo(socket.fd, data, length, GroupAddress(socket.family, link));
}

bool MdnsStack::Join(FamilySocket& socket, const platform::NetInterface& n) {
  if (!socket.usable() || !HasFamily(n, socket.family)) return false;
  const platform::IpAddress group = GroupAddress(socket.family, n.index).ip;
  if (JoinOn(socket, group, n.index)) return true;
  int error = platform::LastSocketError();
  // Linux lets one IPv4 socket hold 20 memberships (igmp_max_memberships),
  // and all links share the family's socket: the others go to sockets of
  // their own, bound like it, which receive what arrives on their links.
  for (const auto& other : extra_) {
    if (!platform::MembershipLimitReached(error)) break;
    if (other->family != socket.family) continue;
    if (JoinOn(*other, group, n.index)) return true;
    error = platform::LastSocketError();
  }
  if (platform::MembershipLimitReached(error)) {
    auto more = std::make_unique<FamilySocket>(socket.family);
    if (!more->usable()) {
      SayOnce("join " + n.name + FamilyName(socket.family),
              "interface " + n.name + " is not used for " + FamilyName(socket.family) +
                  ": every socket holds as many group memberships as the system allows, and another could not "
                  "be set up: " +
                  more->failure);
      return false;
    }
    // Kept only while it holds a membership, so there are never more than links.
    if (JoinOn(*more, group, n.index)) {
      extra_.push_back(std::move(more));
      return true;
    }
    error = platform::LastSocketError();
  }
  SayOnce("join " + n.name + FamilyName(socket.family),
          "interface " + n.name + " is not used for " + FamilyName(socket.family) +
              ": the system refused to join it to the mDNS group: " + platform::SocketErrorText(error) + " (error " +
              std::to_string(error) + ")");
  return false;
}

bool MdnsStack::JoinOn(FamilySocket& socket, const platform::IpAddress& group, std::uint32_t link) {
  if (!platform::JoinMulticastGroup(socket.fd, group, link)) return false;
  socket.joined.insert(link);
  return true;
}

void MdnsStack::Leave(FamilySocket& socket, std::uint32_t link) {
  if (socket.multicast_link == link) socket.multicast_link = 0;
  FamilySocket* holder = socket.joined.count(link) != 0 ? &socket : nullptr;
  for (const auto& other : extra_)
    if (other->family == socket.family && other->joined.count(link) != 0) holder = other.get();
  if (holder == nullptr) return;
  holder->joined.erase(link);
  // An interface that is gone has left the group by itself.
  platform::LeaveMulticastGroup(holder->fd, GroupAddress(socket.family, link).ip, link);
}

void MdnsStack::Rescan() {
  last_scan_ms_ = platform::MonotonicMs();
  rescan_at_ms_ = 0;
  std::vector<platform::NetInterface> candidates;
  for (platform::NetInterface& n : platform::ListInterfaces()) {
    if (!n.up || !n.multicast) continue;
    if (!(v4_.usable() && HasFamily(n, IpFamily::kIPv4)) && !(v6_.usable() && HasFamily(n, IpFamily::kIPv6))) continue;
    candidates.push_back(std::move(n));
  }
  const bool any_candidate = !candidates.empty();
  std::vector<MdnsLinkInfo> had;
  std::vector<std::uint32_t> in_use;
  {
    std::lock_guard lock(engine_lock_);
    for (std::uint32_t index : core_.LinkIndexes()) had.push_back(*core_.Link(index));
  }
  for (const MdnsLinkInfo& h : had) in_use.push_back(h.index);
  LinkChoice choice = ChooseLinks(std::move(candidates), in_use, kMaxLinks);
  SayLeftOut(DescribeLeftOut(choice, kMaxLinks));
  const std::vector<platform::NetInterface>& usable = choice.used;
  std::vector<MdnsLinkInfo> changed;
  std::vector<std::uint32_t> gone;
  for (const MdnsLinkInfo& h : had) {
    const bool stays = std::any_of(usable.begin(), usable.end(), [&](const auto& n) { return n.index == h.index; });
    if (stays) continue;
    if (h.ipv4) Leave(v4_, h.index);
    if (h.ipv6) Leave(v6_, h.index);
    gone.push_back(h.index);
  }
  for (const platform::NetInterface& n : usable) {
    const auto before = std::find_if(had.begin(), had.end(), [&](const MdnsLinkInfo& h) { return h.index == n.index; });
    MdnsLinkInfo info{n.index, n.name, n.addresses, false, false};
    for (auto [socket, joined] : {std::pair{&v4_, &info.ipv4}, std::pair{&v6_, &info.ipv6}}) {
      const bool was = before != had.end() && (socket == &v4_ ? before->ipv4 : before->ipv6);
      const bool wanted = socket->usable() && HasFamily(n, socket->family);
      if (was && !wanted) Leave(*socket, n.index);
      *joined = was ? wanted : wanted && Join(*socket, n);
    }
    const bool used = info.ipv4 || info.ipv6;
    if (before == had.end()) {
      if (used) changed.push_back(std::move(info));
      continue;
    }
    if (!used) {
      gone.push_back(n.index);
    } else if (before->ipv4 != info.ipv4 || before->ipv6 != info.ipv6 || before->name != info.name ||
               !SameAddresses(before->addresses, info.addresses)) {
      changed.push_back(std::move(info));
    }
  }
  bool listening = false;
  bool first = false;
  {
    std::lock_guard lock(engine_lock_);
    first = ++counters_.scans == 1;
    for (std::uint32_t index : gone) core_.RemoveLink(index);
    for (const MdnsLinkInfo& info : changed) core_.AddLink(info);  // or updates it
    listening = !core_.LinkIndexes().empty();
  }
  own_addresses_.clear();
  for (const platform::NetInterface& n : usable)
    for (const platform::InterfaceAddress& a : n.addresses) own_addresses_.emplace_back(a.ip, n.index);
  if (!gone.empty() || !changed.empty()) wake_.Signal();
  // Said once, when the stack first finds it cannot listen anywhere: a link
  // that comes later is still used.
  if (!listening && first)
    ReportStackFailure(any_candidate ? "joining the mDNS group was refused on every network interface"
                                     : "no network interface is up and can carry multicast");
}

void MdnsStack::SayOnce(const std::string& key, const std::string& text) {
  if (said_.insert(key).second) platform::OutputDebugString("mDNS stack: " + text);
}

void MdnsStack::SayLeftOut(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (std::find(left_out_said_.begin(), left_out_said_.end(), line) == left_out_said_.end())
      platform::OutputDebugString("mDNS stack: " + line);
  left_out_said_ = lines;
}

}  // namespace quorvel
