#include "browse/service_resolver.h"

#include <algorithm>
#include <cstring>

#include "browse/event_pump.h"
#include "browse/operation_retry.h"
#include "browse/worker_limits.h"
#include "browse/worker_thread.h"
#include "dnswire/dns_types.h"
#include "platform/debug_output.h"
#include "platform/tick_count.h"

namespace quorvel {

namespace {

void Release(DNSServiceRef& ref) {
  if (ref != nullptr) DNSServiceRefDeallocate(ref);
  ref = nullptr;
}
}  // namespace

tServiceResolveThread::tServiceResolveThread(tBJService* service) : fService(service) {}

tServiceResolveThread::~tServiceResolveThread() {
  RequestStop();
  Wait();
}

bool tServiceResolveThread::Start() { return StartWorkerThread(thread_, "resolver of " + fService->fName, [this] { Execute(); }); }

void tServiceResolveThread::Wait() {
  if (thread_.joinable()) thread_.join();
}

void tServiceResolveThread::Execute() {
  fService->fHostRecord->Running = &fRunning;
  DNSResolve(0, fService->fAddressType);
}

void tServiceResolveThread::DNSResolve(std::int32_t timeout, bjAddressType addr_type) {
  tHostRecord& record = *fService->fHostRecord;
  // The resolve phase holds a turn (taken by the enumerator) until it ends.
  const ResolverTurns::Place& turn = fService->fPlace;
  if (CurrentBackEnd() == kNoBackEnd) return turn.Done();
  const auto limit = static_cast<std::uint32_t>(timeout < 0 ? 0 : timeout);

  DNSServiceRef resolve = nullptr;
  if (!StartOperationWithRetry(fStop, [&] {
        return DNSServiceResolve(&resolve, 0, fService->fInterface, fService->fName.c_str(),
                                 fService->fService.c_str(), fService->fDomain.c_str(), &InstanceResolveReply,
                                 &record);
      })) {
    turn.Done();
    fRunning.store(false);
    return;
  }
  const bool yielded = PumpResolve(resolve, limit);
  Release(resolve);  // no resolve reply runs after this, so Host is ours to read
  if (yielded) {
    // Marked before the turn goes back: the enumerator, woken by the line,
    // must find the instance waiting.
    fService->fYielded.store(true);
    turn.Yield();
    return;
  }
  turn.Done();

  // An instance dropped before its answer came did not fail to resolve.
  if (fStop.Requested()) return;
  if (record.Host.empty()) {
    platform::OutputDebugString("could not resolve: " + fService->fName);
    return;
  }

  DNSServiceRef aaaa = nullptr;
  DNSServiceRef a = nullptr;
  const char* host = record.Host.c_str();
  const bool want6 = addr_type == bjIPV6 || addr_type == bjIPBoth;
  const bool want4 = addr_type == bjIPV4 || addr_type == bjIPBoth;
  const auto query = [&](DNSServiceRef* ref, std::uint16_t type) {
    return DNSServiceQueryRecord(ref, 0, fService->fInterface, host, type, dns::kClassIN, &AddressReply, fService);
  };
  // Both queries or neither: a resolver holding one while it waits for the
  // other would starve the rest of a back-end short of operations.
  const bool started = (!want6 || fStop.Rearm()) && StartOperationWithRetry(fStop, [&] {
    DNSServiceErrorType result = want6 ? query(&aaaa, dns::kTypeAAAA) : kDNSServiceErr_NoError;
    if (result == kDNSServiceErr_NoError && want4) {
      result = query(&a, dns::kTypeA);
      if (result != kDNSServiceErr_NoError) {
        a = nullptr;
        Release(aaaa);
      }
    }
    return result;
  });
  if (!started) {
    fRunning.store(false);
    return;
  }
  if (fStop.Rearm()) PumpEventsPair(aaaa, a, fRunning, limit, fStop.Handle());
  Release(aaaa);
  Release(a);
}

bool tServiceResolveThread::PumpResolve(DNSServiceRef resolve, std::uint32_t limit) {
  if (limit != 0) {
    PumpEventsTimed(resolve, fRunning, limit, fStop.Handle());
    return false;
  }
  // Unanswered for a while, it gives its turn up whenever others wait for one.
  for (std::uint32_t pass = kResolveAnswerWaitMs;; pass = kResolveTurnCheckMs) {
    const std::uint32_t start = platform::GetTickCount();
    PumpEventsTimed(resolve, fRunning, pass, fStop.Handle());
    if (!fRunning.load() || fStop.Requested()) return false;
    // A pump that ended before its time failed: nothing more will come.
    if (platform::GetTickCount() - start <= pass) return false;
    if (fService->fPlace.Crowded()) return true;
  }
}

void QUORVEL_DNSSD_API InstanceResolveReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                            const char*, const char* hosttarget, std::uint16_t port,
                                            std::uint16_t txtLen, const unsigned char* txtRecord,
                                            void* context) {
  auto* record = static_cast<tHostRecord*>(context);
  record->Host = StripTrailingDot(hosttarget != nullptr ? hosttarget : "");
  record->Port = PortFromNetwork(port);
  // The whole record, zero bytes and all: a value may hold any byte (RFC 6763 section 6.5).
  record->Text = txtRecord != nullptr ? std::string(reinterpret_cast<const char*>(txtRecord), txtLen) : std::string();
  if (record->Running != nullptr) record->Running->store(false);
}

void QUORVEL_DNSSD_API AddressReply(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                    DNSServiceErrorType,
                                    const char*, std::uint16_t rrtype, std::uint16_t, std::uint16_t rdlen,
                                    const void* rdata, std::uint32_t, void* context) {
  auto* service = static_cast<tBJService*>(context);
  if (rdata == nullptr) return;
  std::string text;
  bool is_v6 = false;
  if (rrtype == dns::kTypeA && rdlen >= 4) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), rdata, bytes.size());
    text = IPv4Text(bytes);
  } else if (rrtype == dns::kTypeAAAA && rdlen >= 16) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), rdata, bytes.size());
    text = IPv6Text(bytes);
    is_v6 = true;
  } else {
    return;
  }
  // An address whose record went away (goodbye, expiry, replaced by a cache
  // flush) leaves the instance: every back-end says so by a reply without
  // the add flag.
  const bool present = (flags & kDNSServiceFlagsAdd) != 0;
  if (present) {
    service->AddAddress(text, is_v6, interfaceIndex);
  } else {
    service->RemoveAddress(text, interfaceIndex);
  }
}

std::string IPv4Text(const std::array<std::uint8_t, 4>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(bytes[i]);
  }
  return text;
}

std::string IPv6Text(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t group = 0; group < 8; ++group) {
    if (group != 0) text += ':';
    const unsigned value = static_cast<unsigned>(bytes[2 * group]) << 8 | bytes[2 * group + 1];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (value >> shift) & 0xF;
      if (digit == 0 && !started && shift != 0) continue;
      started = true;
      text += kDigits[digit];
    }
  }
  return text;
}

std::uint16_t PortFromNetwork(std::uint16_t port) { return dns::FromNetwork16(port); }

}  // namespace quorvel
