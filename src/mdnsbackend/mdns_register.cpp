#include "mdnsbackend/mdns_register.h"

#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "dnswire/dns_types.h"
#include "dnswire/mdns_publish.h"
#include "dnswire/txt_table.h"
#include "mdnsbackend/dns_names.h"
#include "mdnsbackend/mdns_api.h"
#include "mdnsbackend/mdns_stack.h"
#include "mdnsbackend/network_startup.h"

namespace quorvel {

namespace {

constexpr const char* kDefaultDomain = "local.";
constexpr const char* kMetaQuery = "_services._dns-sd._udp.local";
constexpr std::int32_t kLastRetry = 20;  // "Printer (20)" is the last name tried
constexpr std::uint32_t kSharedTtl = 120;
constexpr std::uint32_t kUniqueTtl = 600;

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

std::uint16_t FromNetwork16(std::uint16_t net) {
  std::uint8_t bytes[2];
  std::memcpy(bytes, &net, sizeof bytes);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The instance name is one label whatever it holds (RFC 6763 section 4.3).
std::string InstanceLabel(const std::string& name, std::int32_t retry) {
  return EscapeLabel(retry == 0 ? name : name + " (" + std::to_string(retry) + ")");
}

}  // namespace

TmDNSServiceRegister::TmDNSServiceRegister(std::string Name, std::string RegType, std::string Domain,
                                           std::string host, std::uint16_t port, std::vector<std::uint8_t> txt)
    : fHost(std::move(host)),
      fRegType(std::move(RegType)),
      fDomain(std::move(Domain)),
      fName(std::move(Name)),
      fPort(port),
      fTxt(std::move(txt)) {}

bool TmDNSServiceRegister::Start(MdnsStack& stack) {
  fStackRef = &stack;
  stack.Start(this, {});
  bool first = false;
  stack.WithEngine([&](pmdnsd_struct d) { first = BrowseName(d); });
  return first;
}

bool TmDNSServiceRegister::BrowseName(pmdnsd_struct d) {
  if (fretry > kLastRetry) return false;
  const std::string host = WithDot(fHost) + WithDot(fDomain);
  const std::string type = WithDot(fRegType) + WithDot(fDomain);
  const std::string instance = InstanceLabel(fName, fretry) + "." + type;
  fconflict = fpublished2 = fpublished3 = fpublished4 = false;
  const std::uint8_t address[4] = {static_cast<std::uint8_t>(LocalIPv4 >> 24),
                                   static_cast<std::uint8_t>(LocalIPv4 >> 16),
                                   static_cast<std::uint8_t>(LocalIPv4 >> 8), static_cast<std::uint8_t>(LocalIPv4)};
  bool made = true;
  r1 = engine_shared(d, type.c_str(), dns::kTypePTR, kSharedTtl, 0);
  made = made && engine_set_host(d, r1, instance.c_str());
  r5 = engine_shared(d, WithDot(kMetaQuery).c_str(), dns::kTypePTR, kSharedTtl, 1);
  made = made && engine_set_host(d, r5, type.c_str());
  r2 = engine_unique(d, instance.c_str(), dns::kTypeSRV, kUniqueTtl, &RegisterResult, this);
  made = made && engine_set_srv(d, r2, 0, 0, fPort, host.c_str());
  r3 = engine_unique(d, host.c_str(), dns::kTypeA, kUniqueTtl, &RegisterResult, this);
  made = made && engine_set_raw(d, r3, address, sizeof address);
  r4 = engine_unique(d, instance.c_str(), dns::kTypeTXT, kUniqueTtl, &RegisterResult, this);
  made = made && engine_set_raw(d, r4, fTxt.data(), static_cast<std::int32_t>(fTxt.size()));
  ++fretry;
  // A name too long for its label (a renamed one may be) cannot be published.
  if (!made) Withdraw(d, false);
  return made;
}

void TmDNSServiceRegister::Withdraw(pmdnsd_struct d, bool goodbye) {
  for (Pmdnsdr* r : {&r1, &r2, &r3, &r4, &r5}) {
    engine_withdraw(d, *r, goodbye);
    *r = nullptr;
  }
}

void TmDNSServiceRegister::RegisterResult(std::int32_t res, const char* name, std::int32_t _type, void* arg) {
  auto* self = static_cast<TmDNSServiceRegister*>(arg);
  if (res != 1) {
    // A conflict after the registration completed is another host's problem.
    if (self->Registered() || self->fconflict) return;
    self->fconflict = true;
    self->Queue([] {});  // ProcessResults, which handles it, is due
    return;
  }
  const bool before = self->Registered();
  switch (_type) {
    case dns::kTypeSRV:
      self->fpublished2 = true;
      self->fullhost = name;
      break;
    case dns::kTypeA: self->fpublished3 = true; break;
    case dns::kTypeTXT: self->fpublished4 = true; break;
    default: break;
  }
  if (before || !self->Registered()) return;
  self->Queue([self, name = UnescapeLabel(FirstLabel(self->fullhost)), regtype = MiddleLabels(self->fullhost),
               domain = LastLabel(self->fullhost)] {
    if (self->Callback == nullptr) return;
    self->Callback(self->AsRef(), 0, kDNSServiceErr_NoError, name.c_str(), regtype.c_str(), domain.c_str(),
                   self->Context);
  });
}

void TmDNSServiceRegister::AfterReplies() {
  bool failed = false;
  fStackRef->WithEngine([&](pmdnsd_struct d) {
    if (!fconflict) return;
    if (!ffailed) {
      // The name is another host's: it goes without goodbyes, which would
      // also take that host's records out of the caches.
      Withdraw(d, false);
      if (!fNoAutoRename && BrowseName(d)) return;
      ffailed = true;
    }
    failed = true;
  });
  if (failed && Callback != nullptr) Callback(AsRef(), 0, kDNSServiceErr_NameConflict, "", "", "", Context);
}

void TmDNSServiceRegister::OnLeave(pmdnsd_struct engine) { Withdraw(engine, true); }

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                          std::uint32_t, const char* name, const char* regtype,
                                                          const char* domain, const char* host,
                                                          std::uint16_t port, std::uint16_t txtLen,
                                                          const void* txtRecord, DNSServiceRegisterReply callBack,
                                                          void* context) {
  if (sdRef == nullptr || Empty(name) || Empty(regtype)) return kDNSServiceErr_BadParam;
  const bool no_rename = (flags & kDNSServiceFlagsNoAutoRename) != 0;
  if (no_rename && callBack == nullptr) return kDNSServiceErr_BadParam;
  const auto* txt = static_cast<const std::uint8_t*>(txtRecord);
  if (!txt_data_valid(txt, txtLen)) return kDNSServiceErr_BadParam;
  const std::string h = Empty(host) ? LocalHostName : host;
  // Without a name or an address of this host there is nothing to point at.
  if (h.empty() || LocalIPv4 == 0) return kDNSServiceErr_Unknown;
  // No TXT data is the empty TXT record: one zero byte (RFC 6763 section 6.1).
  std::vector<std::uint8_t> data = txtLen == 0 ? std::vector<std::uint8_t>{0}
                                               : std::vector<std::uint8_t>(txt, txt + txtLen);
  MdnsStack* stack = nullptr;
  try {
    stack = &MdnsStack::Acquire();
  } catch (const std::exception&) {
    return kDNSServiceErr_Unknown;
  }
  std::unique_ptr<TmDNSServiceRegister> op;
  try {
    op = std::make_unique<TmDNSServiceRegister>(name, regtype, Empty(domain) ? kDefaultDomain : domain, h,
                                                FromNetwork16(port), std::move(data));
  } catch (const std::exception&) {
    MdnsStack::Release();
    return kDNSServiceErr_Unknown;
  }
  op->Callback = callBack;
  op->Context = context;
  op->fNoAutoRename = no_rename;
  DNSServiceErrorType result = kDNSServiceErr_NoError;
  try {
    if (!op->Start(*stack)) result = kDNSServiceErr_BadParam;
  } catch (const std::exception&) {
    result = kDNSServiceErr_Unknown;
  }
  if (result != kDNSServiceErr_NoError) {
    // Leaves the stack, takes back whatever was made, and gives the stack up.
    TmDNS::Release(op.release());
    return result;
  }
  *sdRef = op.release()->AsRef();
  return kDNSServiceErr_NoError;
}

}  // namespace quorvel
