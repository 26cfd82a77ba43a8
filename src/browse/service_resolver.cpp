#include "browse/service_resolver.h"

#include <cstring>

#include "browse/event_pump.h"
#include "browse/operation_failure.h"
#include "platform/debug_output.h"

namespace quorvel {

namespace {
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAAAA = 28;
constexpr std::uint16_t kClassIN = 1;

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

void tServiceResolveThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void tServiceResolveThread::RequestStop() {
  std::lock_guard<std::mutex> guard(fStopLock);
  fStopped.store(true);
  fRunning.store(false);
}

void tServiceResolveThread::Wait() {
  if (thread_.joinable()) thread_.join();
}

bool tServiceResolveThread::Rearm() {
  std::lock_guard<std::mutex> guard(fStopLock);
  if (fStopped.load()) return false;
  fRunning.store(true);
  return true;
}

void tServiceResolveThread::Execute() {
  try {
    fService->fHostRecord->Running = &fRunning;
    DNSResolve(0, fService->fAddressType);
  } catch (...) {
  }
}

void tServiceResolveThread::DNSResolve(std::int32_t timeout, bjAddressType addr_type) {
  tHostRecord& record = *fService->fHostRecord;
  if (CurrentBackEnd() == 0) return;
  const auto limit = static_cast<std::uint32_t>(timeout < 0 ? 0 : timeout);

  DNSServiceRef resolve = nullptr;
  const DNSServiceErrorType started =
      DNSServiceResolve(&resolve, 0, fService->fInterface, fService->fName.c_str(), fService->fService.c_str(),
                        fService->fDomain.c_str(), &InstanceResolveReply, &record);
  if (started != kDNSServiceErr_NoError) {
    ReportOperationFailure(started);
    fRunning.store(false);
    return;
  }
  PumpEventsTimed(resolve, fRunning, limit);
  Release(resolve);  // no resolve reply runs after this, so Host is ours to read

  // An instance dropped before its answer came did not fail to resolve.
  if (StopRequested()) return;
  if (record.Host.empty()) {
    platform::OutputDebugString("could not resolve: " + fService->fName);
    return;
  }

  DNSServiceRef aaaa = nullptr;
  DNSServiceRef a = nullptr;
  const char* host = record.Host.c_str();
  if (addr_type == bjIPV6 || addr_type == bjIPBoth) {
    if (!Rearm()) return;
    if (DNSServiceQueryRecord(&aaaa, 0, fService->fInterface, host, kTypeAAAA, kClassIN, &AddressReply,
                              fService) != kDNSServiceErr_NoError) {
      fRunning.store(false);
      return;
    }
  }
  if (addr_type == bjIPV4 || addr_type == bjIPBoth) {
    if (DNSServiceQueryRecord(&a, 0, fService->fInterface, host, kTypeA, kClassIN, &AddressReply, fService) !=
        kDNSServiceErr_NoError) {
      a = nullptr;
      Release(aaaa);
      fRunning.store(false);
      return;
    }
  }
  if (Rearm()) PumpEventsPair(aaaa, a, fRunning, limit);
  Release(aaaa);
  Release(a);
}

void QUORVEL_DNSSD_API InstanceResolveReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                            const char*, const char* hosttarget, std::uint16_t port,
                                            std::uint16_t txtLen, const unsigned char* txtRecord,
                                            void* context) {
  auto* record = static_cast<tHostRecord*>(context);
  record->Host = StripTrailingDot(hosttarget != nullptr ? hosttarget : "");
  record->Port = PortFromNetwork(port);
  record->Text = (txtLen != 0 && txtRecord != nullptr) ? TxtToText(txtRecord, txtLen) : std::string();
  if (record->Running != nullptr) record->Running->store(false);
}

void QUORVEL_DNSSD_API AddressReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                    const char*, std::uint16_t rrtype, std::uint16_t, std::uint16_t rdlen,
                                    const void* rdata, std::uint32_t, void* context) {
  auto* service = static_cast<tBJService*>(context);
  if (rdata == nullptr) return;
  // Neither flags nor TTL are looked at: addresses are never taken away.
  if (rrtype == kTypeA && rdlen >= 4) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), rdata, bytes.size());
    service->AddAddress(IPv4Text(bytes), false);
  } else if (rrtype == kTypeAAAA && rdlen >= 16) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), rdata, bytes.size());
    service->AddAddress(IPv6Text(bytes), true);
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

std::uint16_t PortFromNetwork(std::uint16_t port) {
  std::uint8_t bytes[2];
  std::memcpy(bytes, &port, sizeof bytes);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::string TxtToText(const unsigned char* data, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length && data[i] != 0; ++i) {
    const unsigned char byte = data[i];
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | byte >> 6);
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace quorvel
