/*
 * Runs one DNS update registration from start to withdrawal on a worker thread.
 * UnicastServiceRegister checks the names, sets the callback and calls Begin, which gathers the
 * key, name servers and addresses before it starts Run. Run finds the zone, sends updates under
 * successive names until one is accepted, queues the reply, sleeps until Stop and then sends the
 * removal. The gathered fields are not changed once the thread runs, so it reads them without a
 * lock; only fStop is shared, and replies pass through Queue.
 */
#include "mdnsbackend/unicast_register.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>

#include "dnssd/start_failure.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/tsig.h"
#include "dnswire/unicast_message.h"
#include "mdnsbackend/unicast_exchange.h"
#include "mdnsbackend/unicast_notices.h"
#include "mdnsbackend/update_key.h"
#include "platform/debug_output.h"
#include "platform/host_info.h"
#include "platform/ip_address_text.h"
#include "platform/net_interfaces.h"
#include "platform/resolver_settings.h"

namespace quorvel {

namespace {

// Address records published for this host at most.
constexpr std::size_t kMaxAddresses = 8;
constexpr std::size_t kIpv4Bytes = 4;
constexpr std::size_t kIpv6Bytes = 16;
// Taking the records back must not hold an exiting program for long.
constexpr ExchangeOptions kWithdrawExchange{500, 2, 2000, nullptr};

// Refuses loopback, link-local and IPv4 addresses starting with 0; private ranges such as
// 192.168.x.x pass. The IPv6 mask keeps the top two bits of the second byte, so FE80 to FEBF is
// refused: 0x9A & 0xC0 is 0x80, while 0xC0 & 0xC0 is 0xC0 and passes.
bool Usable(const platform::IpAddress& ip) {
  const auto& b = ip.bytes;
  if (ip.family == platform::IpFamily::kIPv4) return b[0] != 127 && !(b[0] == 169 && b[1] == 254) && b[0] != 0;
  const bool loopback = std::all_of(b.begin(), b.end() - 1, [](std::uint8_t x) { return x == 0; }) && b[15] == 1;
  return !loopback && !(b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

// This host's addresses that others beyond the link can reach.
std::vector<platform::IpAddress> OwnAddresses() {
  std::vector<platform::IpAddress> out;
  for (const platform::NetInterface& n : platform::ListInterfaces()) {
    if (!n.up || n.loopback) continue;
    for (const platform::InterfaceAddress& a : n.addresses) {
      // An address found on two interfaces is published once, since a repeat would add the same
      // record twice.
      if (!Usable(a.ip) || std::find(out.begin(), out.end(), a.ip) != out.end()) continue;
      if (out.size() < kMaxAddresses) out.push_back(a.ip);
    }
  }
  return out;
}

platform::SocketAddress OnDnsPort(const platform::IpAddress& ip) { return {ip, dns::ToNetwork16(dns::kDnsPort), 0}; }

std::string ServersText(const std::vector<platform::SocketAddress>& servers) {
  std::string text;
  for (const auto& s : servers) text += (text.empty() ? "" : ", ") + platform::IpAddressText(s.ip);
  return text;
}

}  // namespace

TUnicastRegister::TUnicastRegister(Service service) : fService(std::move(service)) {}

// Covers an operation dropped without Leave: destroying a std::thread that is still joinable would
// end the program.
TUnicastRegister::~TUnicastRegister() { Stop(); }

void TUnicastRegister::Stop() {
  {
    // Setting the flag under the lock keeps it from falling between WaitForStop's test and its
    // sleep, where the notification would be lost and the join below would hang.
    std::lock_guard guard(fStopLock);
    fStop = true;
  }
  fStopped.notify_all();
  // Not joinable when Begin never started a thread or an earlier Stop has joined it, so Stop may
  // be called again. Otherwise this waits for the withdrawal to end.
  if (fThread.joinable()) fThread.join();
}

std::function<void()> TUnicastRegister::Leave() {
  // Its thread takes the records back and queues nothing after this.
  Stop();
  return TmDNS::Leave();
}

bool TUnicastRegister::Begin() {
  // These fields are filled before the thread exists, because Run reads them without a lock.
  fKey = UpdateKey();
  fNameServers = platform::SystemResolverSettings().name_servers;
  // A host named by the caller gets no address records; only this host's own addresses are known
  // here.
  if (fService.host.empty()) fAddresses = OwnAddresses();
  try {
    fThread = std::thread([this] { Run(); });
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("DNS update: no thread: ") + e.what());
    return false;
  }
  return true;
}

std::uint16_t TUnicastRegister::NextId() {
  // One generator per thread, so no lock is needed; the cast below keeps the low 16 bits, the
  // width of a message id.
  static thread_local std::mt19937 generator(std::random_device{}());
  return static_cast<std::uint16_t>(generator());
}

// For example, label "Printer", type "_ipp._tcp." and domain "example.com." give
// "Printer._ipp._tcp.example.com.".
std::string TUnicastRegister::InstanceName(const std::string& label) const {
  // The instance name is one label whatever it holds (RFC 6763 section 4.3).
  return dns_name::EscapeLabel(label) + "." + fService.regtype + fService.domain;
}

std::string TUnicastRegister::HostName() const {
  if (!fService.host.empty()) {
    const std::string host = dns_name::WithoutDot(fService.host);
    // A host of one label is placed in the domain, so "nas" becomes "nas.example.com."; one with a
    // dot inside is taken as complete and only gets its final dot back.
    return host.find('.') == std::string::npos ? host + "." + fService.domain : host + ".";
  }
  return dns_name::FirstLabel(platform::LocalHostName()) + "." + fService.domain;
}

// Builds the same list for adding and for taking back, given the same label and addresses. Run
// relies on the type list's entry being last, as it pops that one before the removal.
std::vector<unicast::UpdateRecord> TUnicastRegister::Records(const std::string& instance_label,
                                                             const std::vector<platform::IpAddress>& addresses) const {
  const std::string instance = InstanceName(instance_label);
  const std::string type = fService.regtype + fService.domain;
  const std::string host = HostName();
  std::vector<unicast::UpdateRecord> out;
  if (auto ptr = unicast::NameRdata(instance)) out.push_back({type, dns::kTypePTR, kRecordTtl, std::move(*ptr)});
  if (auto srv = unicast::SrvRdata(0, 0, fService.port, host))
    out.push_back({instance, dns::kTypeSRV, kRecordTtl, std::move(*srv)});
  // No TXT data is the empty TXT record: one zero byte (RFC 6763 section 6.1).
  out.push_back(
      {instance, dns::kTypeTXT, kRecordTtl, fService.txt.empty() ? std::vector<std::uint8_t>{0} : fService.txt});
  for (const platform::IpAddress& ip : addresses) {
    const bool v4 = ip.family == platform::IpFamily::kIPv4;
    // An IPv4 address uses only the first 4 bytes of the array; copying more would make an invalid
    // A record.
    out.push_back({host, v4 ? dns::kTypeA : dns::kTypeAAAA, kRecordTtl,
                   std::vector<std::uint8_t>(ip.bytes.begin(), ip.bytes.begin() + (v4 ? kIpv4Bytes : kIpv6Bytes))});
  }
  // Last: the type's entry in the domain's type list (RFC 6763 section 9).
  if (auto listed = unicast::NameRdata(type))
    out.push_back({dns::kServicesMetaQueryFront + fService.domain, dns::kTypePTR, kRecordTtl, std::move(*listed)});
  return out;
}

// Reports the notice at once on the calling thread, but leaves the callback to the queue, so that
// the caller's code does not run on the worker.
void TUnicastRegister::Fail(DNSServiceErrorType error, const std::string& notice) {
  ReportUnicastNotice("register " + InstanceName(fService.name), notice);
  Queue([this, error] {
    if (Callback != nullptr) Callback(AsRef(), 0, error, "", "", "", Context);
  });
}

// Returns nothing after telling the failure through Fail, or silently when the exchange was given
// up because of Stop.
std::optional<TUnicastRegister::Zone> TUnicastRegister::FindZone() {
  if (fNameServers.empty()) {
    Fail(kDNSServiceErr_Unknown,
         "no name server is set up for this host, so nothing can be registered in " + fService.domain);
    return std::nullopt;
  }
  const ExchangeOptions ask{1000, 2, 4000, &fStop};
  const std::string type = fService.regtype + fService.domain;
  const auto query = unicast::BuildQuery(NextId(), type, dns::kTypeSOA, dns::kClassIN, {true, dns::kEdnsUdpSize});
  const auto answer = query ? ExchangeWithAny(fNameServers, *query, ask) : std::nullopt;
  const auto m = answer ? unicast::ParseMessage(answer->data(), answer->size()) : std::nullopt;
  if (!m) {
    if (!fStop)
      Fail(kDNSServiceErr_Unknown, "the name servers (" + ServersText(fNameServers) + ") do not answer for " +
                                       fService.domain + ", so the service cannot be registered there");
    return std::nullopt;
  }
  // RFC 2136 section 4: the zone is the owner of the SOA that answers, or
  // that comes with the answer that the name does not exist.
  std::optional<Zone> zone;
  // The full type name is seldom a zone itself: asking for "_ipp._tcp.example.com." usually brings
  // the SOA of "example.com." in the authority section, and that owner becomes the zone.
  for (const auto* section : {&m->answers, &m->authority}) {
    for (const unicast::Record& r : *section) {
      const auto soa = unicast::ParseSoa(r);
      // The first SOA wins; later ones are passed over, so the primary is looked up once.
      if (!soa || zone) continue;
      zone = Zone{r.name, {}};
      // The primary's addresses, by the name servers.
      for (const std::uint16_t address_type : {dns::kTypeA, dns::kTypeAAAA}) {
        const auto q =
            unicast::BuildQuery(NextId(), soa->primary, address_type, dns::kClassIN, {true, dns::kEdnsUdpSize});
        const auto a = q ? ExchangeWithAny(fNameServers, *q, ask) : std::nullopt;
        const auto am = a ? unicast::ParseMessage(a->data(), a->size()) : std::nullopt;
        // A primary may have addresses of one family only, so a lookup that fails does not end the
        // search.
        if (!am) continue;
        for (const unicast::Record& ar : am->answers) {
          platform::IpAddress ip;
          ip.family = ar.type == dns::kTypeA ? platform::IpFamily::kIPv4 : platform::IpFamily::kIPv6;
          const std::size_t size = ar.type == dns::kTypeA ? kIpv4Bytes : kIpv6Bytes;
          // The answer section can also hold aliases, and the size test keeps the copy below
          // within the address array.
          if (ar.type != address_type || ar.rdata.size() != size) continue;
          std::copy(ar.rdata.begin(), ar.rdata.end(), ip.bytes.begin());
          zone->primary.push_back(OnDnsPort(ip));
        }
      }
    }
  }
  if (!zone) {
    Fail(kDNSServiceErr_Unknown, "no zone holds " + fService.domain + " (the name servers know no SOA record for it)");
    return std::nullopt;
  }
  // A primary whose address is unknown: the name servers are often the primary themselves.
  if (zone->primary.empty()) zone->primary = fNameServers;
  return zone;
}

// Sends one update and sorts the answer: accepted, name already held, or failed. Every failure has
// been told through Fail except one during a registration that Stop cut short.
TUnicastRegister::Outcome TUnicastRegister::Update(const Zone& zone, const unicast::UpdateRequest& request,
                                                   const std::string& what) {
  const auto message = unicast::BuildUpdate(NextId(), request);
  if (!message) {
    Fail(kDNSServiceErr_BadParam, what + " cannot be written as an update");
    return Outcome::kFailed;
  }
  SignedMessage sent{*message, {}};
  if (fKey) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // TSIG signs the time in seconds since 1970, and a server refuses a time too far from its own,
    // so a wrong system clock makes signed updates fail.
    sent = SignWithTsig(*message, *fKey,
                        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
  }
  // A request that removes records is the withdrawal. It runs after fStop is set, so its options
  // carry no stop flag, and its failures are reported in spite of the flag.
  const bool withdrawing = !request.remove.empty();
  const ExchangeOptions options = withdrawing ? kWithdrawExchange : ExchangeOptions{1000, 3, 4000, &fStop};
  const auto answer = ExchangeWithAny(zone.primary, sent.bytes, options);
  const auto m = answer ? unicast::ParseMessage(answer->data(), answer->size()) : std::nullopt;
  const std::string server = ServersText(zone.primary);
  if (!m || !m->header.response || m->header.opcode != dns::kOpcodeUpdate) {
    if (!fStop || withdrawing)
      Fail(kDNSServiceErr_Unknown, "the primary server of " + zone.name + " (" + server + ") does not answer " + what);
    return Outcome::kFailed;
  }
  std::uint16_t rcode = m->header.rcode;
  if (fKey) {
    // The server's signature also covers the request's MAC, which ties the answer to this very
    // update.
    const TsigVerdict verdict = CheckTsig(*answer, *fKey, sent.mac);
    // RFC 2845 section 4.6: an answer the key did not sign is not believed.
    if (verdict.error != 0) {
      // The TSIG error takes the place of the header's code, so that the notice names the trouble
      // with the key.
      rcode = verdict.error;
    } else if (rcode == dns::kRcodeNoError && !verdict.valid) {
      // An unsigned success proves nothing about the zone, so it is not reported as a
      // registration.
      Fail(kDNSServiceErr_Refused, "the answer of " + server + " to " + what + " does not carry the key's signature");
      return Outcome::kFailed;
    }
  }
  if (rcode == dns::kRcodeNoError) return Outcome::kRegistered;
  // This code means that a record set required to be absent exists. Only a registration sets that
  // condition, so a withdrawal that gets it has simply failed.
  if (rcode == dns::kRcodeYxRrset && !withdrawing) return Outcome::kTaken;
  Fail(kDNSServiceErr_Refused, what + " was refused by " + server + ": " + unicast::ResponseCodeText(rcode));
  return Outcome::kFailed;
}

void TUnicastRegister::WaitForStop() {
  std::unique_lock guard(fStopLock);
  // The predicate is tested before sleeping, so a stop already asked for returns at once and a
  // spurious wake-up sleeps again.
  fStopped.wait(guard, [this] { return fStop.load(); });
}

void TUnicastRegister::Run() {
  const auto zone = FindZone();
  if (!zone) return;
  std::string label;
  for (int retry = 0;; ++retry) {
    // Tries "Printer", then "Printer (1)" up to "Printer (20)": 21 names in all.
    label = retry == 0 ? fService.name : fService.name + " (" + std::to_string(retry) + ")";
    const std::string instance = InstanceName(label);
    unicast::UpdateRequest request;
    request.zone = zone->name;
    // The server tests this condition and adds the records as one step, so two hosts cannot both
    // win the name.
    request.absent = {{instance, dns::kTypeSRV}};
    request.add = Records(label, fAddresses);
    const Outcome outcome = Update(*zone, request, "the registration of " + instance);
    if (outcome == Outcome::kFailed || fStop) return;
    if (outcome == Outcome::kRegistered) break;
    if (fService.no_rename || retry == kLastRetry) {
      Fail(kDNSServiceErr_NameConflict,
           "another holder has " + instance +
               (fService.no_rename ? "; renaming is off" : "; no other name is left to try"));
      return;
    }
    platform::OutputDebugString("DNS update: another holder has " + instance + "; trying the next name");
  }
  // The label is captured by value and is the name that was accepted, which is how the caller
  // learns of a rename.
  Queue([this, label] {
    if (Callback != nullptr)
      Callback(AsRef(), kDNSServiceFlagsAdd, kDNSServiceErr_NoError, label.c_str(), fService.regtype.c_str(),
               fService.domain.c_str(), Context);
  });
  WaitForStop();
  unicast::UpdateRequest withdraw;
  withdraw.zone = zone->name;
  // Uses the accepted label and the addresses gathered in Begin, so the removal matches what was
  // added even if the interfaces have changed since.
  withdraw.remove = Records(label, fAddresses);
  withdraw.remove.pop_back();  // the type list's entry stays
  Update(*zone, withdraw, "taking back " + InstanceName(label));
}

DNSServiceErrorType UnicastServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags, const char* name,
                                           const char* regtype, const char* domain, const char* host,
                                           std::uint16_t port_host_order, std::vector<std::uint8_t> txt,
                                           DNSServiceRegisterReply callBack, void* context) {
  // A null host becomes the empty string, which stands for this host; name, regtype and domain
  // must not be null.
  TUnicastRegister::Service service{name,
                                    dns_name::WithDot(regtype),
                                    dns_name::WithDot(domain),
                                    host != nullptr ? host : "",
                                    port_host_order,
                                    std::move(txt),
                                    (flags & kDNSServiceFlagsNoAutoRename) != 0};
  QueuedOperation* connection = nullptr;
  if (!JoinsConnection(sdRef, flags, connection)) return kDNSServiceErr_BadParam;
  std::unique_ptr<TUnicastRegister> op;
  try {
    op = std::make_unique<TUnicastRegister>(std::move(service));
    op->Open(connection);
  } catch (const std::exception& e) {
    return StartFailed("a registration by DNS update", e);
  }
  // Names that cannot be names are refused before anything is sent.
  std::vector<std::uint8_t> wire;
  // The buffer is scratch: only whether both names can be encoded matters. Returning here destroys
  // the operation before its thread exists.
  if (!unicast::AppendName(wire, op->InstanceName(name)) || !unicast::AppendName(wire, op->HostName()))
    return kDNSServiceErr_BadParam;
  // Both must be set before Begin, since the thread may queue a reply as soon as it runs.
  op->Callback = callBack;
  op->Context = context;
  // Until this succeeds the unique_ptr owns the operation; afterwards it is released to the caller
  // through sdRef.
  if (!op->Begin()) return kDNSServiceErr_Unknown;
  *sdRef = op.release()->AsRef();
  return kDNSServiceErr_NoError;
}

}  // namespace quorvel
