/*
 * Stands in for the DNS-SD library by keeping each started operation as a FakeOp whose address
 * serves as the DNSServiceRef. A test's reply goes into a queue and raises an eventfd; the loop
 * then calls Process, which runs the queued replies on its own thread. Release only marks an
 * operation, and the object stays in ops_ until Reset, so a test may still inspect it afterwards.
 * Where both locks are needed, the FakeOp's lock is taken before mutex_, which is not recursive
 * and is not held while replies or hooks run.
 */
#include "fake_backend.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quorvel::testing {

namespace {

FakeBackEnd* the_fake = nullptr;

FakeOp* AsOp(DNSServiceRef ref) { return reinterpret_cast<FakeOp*>(ref); }

std::int32_t FakeSockFD(DNSServiceRef ref) { return the_fake->SockFD(ref); }
DNSServiceErrorType FakeProcess(DNSServiceRef ref) { return the_fake->Process(ref); }
void FakeRelease(DNSServiceRef ref) { the_fake->Release(ref); }
DNSServiceErrorType FakeConnect(DNSServiceRef* ref) { return the_fake->Connect(ref); }

// The strings are copied into the operation because it outlives this call and the caller's
// buffers.
DNSServiceErrorType FakeBrowse(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t iface, const char* regtype,
                               const char* domain, DNSServiceBrowseReply reply, void* context) {
  auto op = std::make_unique<FakeOp>();
  op->kind = OpKind::kBrowse;
  op->iface = iface;
  op->name = regtype;
  op->domain = domain;
  op->browse_reply = reply;
  op->context = context;
  return the_fake->Start(std::move(op), ref, flags);
}

DNSServiceErrorType FakeResolve(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t iface, const char* name,
                                const char* regtype, const char* domain, DNSServiceResolveReply reply, void* context) {
  auto op = std::make_unique<FakeOp>();
  op->kind = OpKind::kResolve;
  op->iface = iface;
  op->name = name;
  op->type = regtype;
  op->domain = domain;
  op->resolve_reply = reply;
  op->context = context;
  return the_fake->Start(std::move(op), ref, flags);
}

// The unnamed parameter is the record class; it is dropped, so a test cannot match on it.
DNSServiceErrorType FakeQuery(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t iface, const char* fullname,
                              std::uint16_t rrtype, std::uint16_t, DNSServiceQueryRecordReply reply, void* context) {
  auto op = std::make_unique<FakeOp>();
  op->kind = OpKind::kQuery;
  op->iface = iface;
  op->name = fullname;
  op->rrtype = rrtype;
  op->query_reply = reply;
  op->context = context;
  return the_fake->Start(std::move(op), ref, flags);
}

}  // namespace

// One instance serves the whole process, so Reset has to clear what an earlier test left:
// operations, hooks and forced failures.
FakeBackEnd& FakeBackEnd::Install() {
  static FakeBackEnd instance;
  FakeBackEnd* fake = &instance;
  the_fake = fake;
  UseBuiltInBackEnd();  // CurrentBackEnd() non-zero; the slots are replaced below
  DNSServiceRefSockFD = FakeSockFD;
  DNSServiceProcessResult = FakeProcess;
  DNSServiceRefDeallocate = FakeRelease;
  DNSServiceBrowse = FakeBrowse;
  DNSServiceResolve = FakeResolve;
  DNSServiceQueryRecord = FakeQuery;
  DNSServiceCreateConnection = FakeConnect;
  fake->Reset();
  return *fake;
}

FakeBackEnd::~FakeBackEnd() { Reset(); }

// Destroys the FakeOp objects, so pointers obtained from WaitFor or Ops dangle afterwards.
void FakeBackEnd::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& op : ops_) {
    // Release has already closed the descriptors of released operations; closing such a number
    // again could hit an unrelated file that reused it.
    if (!op->released && op->fd >= 0) ::close(op->fd);
  }
  ops_.clear();
  on_start_ = nullptr;
  on_release_ = nullptr;
  fail_browse = 0;
  fail_resolve = 0;
  fail_query = 0;
  offer_connection = true;
}

DNSServiceErrorType FakeBackEnd::Start(std::unique_ptr<FakeOp> op, DNSServiceRef* ref, DNSServiceFlags flags) {
  // Read before the start hook runs, so a hook that sets fail_query while the AAAA query starts
  // lets that query through and refuses the next one. A refused start is not recorded and runs no
  // hook.
  const DNSServiceErrorType failure = op->kind == OpKind::kBrowse    ? fail_browse
                                      : op->kind == OpKind::kResolve ? fail_resolve
                                                                     : fail_query;
  if (failure != 0) return failure;
  // With this flag *ref is input as well as output: it arrives holding the connection and leaves
  // holding the new operation.
  if (flags & kDNSServiceFlagsShareConnection) {
    op->connection = AsOp(*ref);
    if (op->connection->kind != OpKind::kConnection) return kDNSServiceErr_BadParam;
  } else {
    op->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  FakeOp* raw = op.get();
  std::function<void(FakeOp&)> hook;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ops_.push_back(std::move(op));
    // Copied under the lock and called outside it, so the hook can call back into the fake and
    // OnStart can replace it meanwhile.
    hook = on_start_;
  }
  changed_.notify_all();
  if (hook) hook(*raw);
  *ref = reinterpret_cast<DNSServiceRef>(raw);
  return kDNSServiceErr_NoError;
}

DNSServiceErrorType FakeBackEnd::Connect(DNSServiceRef* ref) {
  if (!offer_connection.load()) return kDNSServiceErr_Unknown;
  auto op = std::make_unique<FakeOp>();
  op->kind = OpKind::kConnection;
  op->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  *ref = reinterpret_cast<DNSServiceRef>(op.get());
  std::lock_guard<std::mutex> guard(mutex_);
  ops_.push_back(std::move(op));
  return kDNSServiceErr_NoError;
}

// Gives -1 for an operation on a shared connection; the loop has to wait on the connection's
// descriptor.
std::int32_t FakeBackEnd::SockFD(DNSServiceRef ref) { return AsOp(ref)->fd; }

DNSServiceErrorType FakeBackEnd::Process(DNSServiceRef ref) {
  FakeOp* op = AsOp(ref);
  if (op->connection != nullptr) return kDNSServiceErr_BadParam;
  std::lock_guard<std::recursive_mutex> op_guard(op->lock);
  std::uint64_t count = 0;
  // One read resets the whole counter: after three Queue calls it holds 3 and drops to 0. Draining
  // comes before the swap, so a reply queued in between costs at most one extra, empty round. In
  // the other order its wake-up would be swallowed and the reply left waiting.
  [[maybe_unused]] auto got = ::read(op->fd, &count, sizeof count);
  std::deque<std::function<void(FakeOp&)>> replies;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    replies.swap(op->pending);
  }
  // The operation's lock is held for the whole batch, so a release from another thread waits for
  // it to end. A reply that releases on this thread gets through because the lock is recursive.
  for (auto& reply : replies) reply(*op);
  changed_.notify_all();
  return kDNSServiceErr_NoError;
}

void FakeBackEnd::Release(DNSServiceRef ref) {
  FakeOp* op = AsOp(ref);
  std::function<void(FakeOp&)> hook;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    hook = on_release_;
  }
  if (hook && op->kind != OpKind::kConnection) hook(*op);
  {
    // The flag is written under both locks, so a queued reply may read it under the connection's
    // lock alone, and Queue or LiveOps under mutex_ alone.
    FakeOp* holder = op->connection != nullptr ? op->connection : op;
    std::lock_guard<std::recursive_mutex> op_guard(holder->lock);
    std::lock_guard<std::mutex> guard(mutex_);
    // A connection takes its operations with it.
    for (auto& other : ops_) {
      if (other.get() == op || (op->kind == OpKind::kConnection && other->connection == op)) other->released = true;
    }
    op->pending.clear();
    if (op->fd >= 0) ::close(op->fd);
  }
  changed_.notify_all();
}

// An empty hook turns it off, but a Start that has already copied the old one may still call it
// after this returns.
void FakeBackEnd::OnStart(std::function<void(FakeOp&)> hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  on_start_ = std::move(hook);
}

void FakeBackEnd::OnRelease(std::function<void(FakeOp&)> hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  on_release_ = std::move(hook);
}

// Returns the earliest match at once if it already exists, released operations included. `match`
// runs with mutex_ held, so it must not call methods that lock it, such as LiveOps or Released.
FakeOp* FakeBackEnd::WaitFor(const Match& match, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(mutex_);
  FakeOp* found = nullptr;
  changed_.wait_for(guard, limit, [&] {
    for (auto& op : ops_) {
      if (match(*op)) {
        found = op.get();
        return true;
      }
    }
    return false;
  });
  return found;
}

// Unlike WaitFor's `match`, `done` runs without mutex_, so it may call LiveOps, Released or Ops.
bool FakeBackEnd::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Conditions may depend on worker state the fake is not told about, so poll.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait_for(guard, std::chrono::milliseconds(5));
  }
  return true;
}

// The order is that of starting, which lets a test check which query went out first.
std::vector<FakeOp*> FakeBackEnd::Ops() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<FakeOp*> all;
  for (auto& op : ops_) all.push_back(op.get());
  return all;
}

int FakeBackEnd::LiveOps() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(std::count_if(ops_.begin(), ops_.end(),
                                        [](auto& op) { return !op->released && op->kind != OpKind::kConnection; }));
}

int FakeBackEnd::LiveConnections() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(std::count_if(ops_.begin(), ops_.end(),
                                        [](auto& op) { return !op->released && op->kind == OpKind::kConnection; }));
}

bool FakeBackEnd::Released(FakeOp* op) {
  std::lock_guard<std::mutex> guard(mutex_);
  return op->released;
}

void FakeBackEnd::Queue(FakeOp* op, std::function<void(FakeOp&)> reply) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Release closes the descriptor under the same mutex_, so after this check the write below
  // cannot reach a closed one.
  if (op->released) return;
  FakeOp* holder = op;
  if (op->connection != nullptr) {
    // Runs under the connection's lock, which a release of the operation takes too.
    holder = op->connection;
    // Checked again on delivery, since an earlier reply in the same batch may have released the
    // operation. The argument passed in is the connection, so the wrapper hands on `op` instead.
    reply = [op, reply = std::move(reply)](FakeOp&) {
      if (!op->released) reply(*op);
    };
  }
  holder->pending.push_back(std::move(reply));
  const std::uint64_t one = 1;
  [[maybe_unused]] auto put = ::write(holder->fd, &one, sizeof one);
}

void FakeBackEnd::BrowseReply(FakeOp* op, DNSServiceFlags flags, const std::string& name, const std::string& type,
                              const std::string& domain, std::uint32_t iface) {
  // Captures by value, because the reply runs later on the loop thread, when the caller's strings
  // may be gone. Here an `iface` of 0 is passed on as it is.
  Queue(op, [=](FakeOp& o) {
    o.browse_reply(reinterpret_cast<DNSServiceRef>(&o), flags, iface, 0, name.c_str(), type.c_str(), domain.c_str(),
                   o.context);
  });
}

void FakeBackEnd::ResolveReply(FakeOp* op, const std::string& host, std::uint8_t port_high, std::uint8_t port_low,
                               const std::vector<std::uint8_t>& txt, std::uint32_t iface, DNSServiceErrorType error) {
  Queue(op, [=](FakeOp& o) {
    std::uint16_t port = 0;
    const std::uint8_t bytes[2] = {port_high, port_low};
    // Bytes 0x1F, 0x90 keep that order on any host, so ntohs gives 8080; a little-endian machine
    // reading `port` directly would see 0x901F.
    std::memcpy(&port, bytes, sizeof port);  // network byte order in memory
    // An `iface` of 0 stands for the interface the resolve was started on. The full name is a
    // fixed "x", whatever the instance.
    o.resolve_reply(reinterpret_cast<DNSServiceRef>(&o), 0, iface != 0 ? iface : o.iface, error, "x", host.c_str(),
                    port, static_cast<std::uint16_t>(txt.size()), txt.empty() ? nullptr : txt.data(), o.context);
  });
}

void FakeBackEnd::RecordReply(FakeOp* op, std::uint16_t rrtype, const std::vector<std::uint8_t>& rdata,
                              std::uint32_t ttl, std::optional<DNSServiceFlags> flags, std::uint32_t iface) {
  // Explicit flags win even when they are 0; only an absent value falls back to the TTL, so 120
  // gives the add flag and 0 gives none.
  const DNSServiceFlags sent = flags.value_or(ttl != 0 ? kDNSServiceFlagsAdd : 0);
  Queue(op, [=](FakeOp& o) {
    o.query_reply(reinterpret_cast<DNSServiceRef>(&o), sent, iface != 0 ? iface : o.iface, 0, o.name.c_str(), rrtype, 1,
                  static_cast<std::uint16_t>(rdata.size()), rdata.data(), ttl, o.context);
  });
}

// Writes each label after its length byte and ends with a zero: "_ipp._tcp.local" becomes 4 _ipp 4
// _tcp 5 local 0, 17 bytes. A final dot adds nothing, and an empty string gives the single zero.
// Each dot separates labels, as escapes are not interpreted.
std::vector<std::uint8_t> WireName(const std::string& dotted) {
  std::vector<std::uint8_t> wire;
  std::size_t start = 0;
  while (start < dotted.size()) {
    std::size_t end = dotted.find('.', start);
    if (end == std::string::npos) end = dotted.size();
    wire.push_back(static_cast<std::uint8_t>(end - start));
    wire.insert(wire.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(end));
    start = end + 1;
  }
  wire.push_back(0);
  return wire;
}

}  // namespace quorvel::testing
