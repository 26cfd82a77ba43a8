/*
 * Publishes a service instance on the links the registration covers. PublishOn creates the SRV,
 * TXT and address records as unique ones, which the engine probes; RegisterResult hears the
 * outcome for each. When none is still probing, Passed adds the shared PTR records and queues the
 * success reply. A conflict is only noted there, and AfterReplies later withdraws everything and
 * publishes again under the next name. The engine keeps a pointer to a link's LinkRecords, so
 * those must outlive the records made with them.
 */
#include "mdnsbackend/mdns_register.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/mdns_publish.h"
#include "dnswire/service_type_form.h"
#include "dnswire/txt_table.h"
#include "mdnsbackend/mdns_api.h"
#include "mdnsbackend/mdns_link.h"
#include "mdnsbackend/mdns_stack.h"
#include "mdnsbackend/network_startup.h"
#include "mdnsbackend/unicast_operations.h"
#include "mdnsbackend/unicast_register.h"
#include "dnssd/start_failure.h"
#include "platform/debug_output.h"

namespace quorvel {

namespace {

constexpr std::int32_t kLastRetry = 20;  // "Printer (20)" is the last name tried
constexpr std::uint32_t kSharedTtl = 120;
constexpr std::uint32_t kUniqueTtl = 600;
constexpr std::size_t kIpv4Bytes = 4;
constexpr std::size_t kIpv6Bytes = 16;

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// Uses the conversion purely as a test: 0 means the text does not form a name, and the wire bytes
// are thrown away.
bool IsName(const std::string& text) {
  std::uint8_t wire[dns_name::kMaxWire];
  return dns_name::text_to_wire(text.c_str(), wire) != 0;
}

// An address is published only if the stack has joined the group for its family on the link.
bool Published(const MdnsLinkInfo& link, platform::IpFamily family) {
  return family == platform::IpFamily::kIPv4 ? link.ipv4 : link.ipv6;
}

}  // namespace

TmDNSServiceRegister::TmDNSServiceRegister(std::string Name, std::string RegType, std::string Domain, std::string host,
                                           std::uint16_t port, std::vector<std::uint8_t> txt)
    : fHost(std::move(host)),
      fRegType(std::move(RegType)),
      fDomain(std::move(Domain)),
      fName(std::move(Name)),
      fPort(port),
      fTxt(std::move(txt)) {}

// The instance name is one label whatever it holds (RFC 6763 section 4.3).
std::string TmDNSServiceRegister::InstanceName() const {
  // The suffix is the retry count itself: "Printer", then "Printer (1)", "Printer (2)". It is
  // added before escaping, so it becomes part of the same label.
  const std::string label = fretry == 0 ? fName : fName + " (" + std::to_string(fretry) + ")";
  return dns_name::EscapeLabel(label) + "." + TypeName();
}

// RFC 6762 section 9: a host name given up becomes "name-2", "name-3"...
std::string TmDNSServiceRegister::HostName() const {
  // The number is one ahead of the retry count: 1 gives "name-2", and the last retry, 20, gives
  // "name-21".
  const std::string label = fhostretry == 0 ? fHost : fHost + "-" + std::to_string(fhostretry + 1);
  return dns_name::WithDot(label) + dns_name::WithDot(fDomain);
}

std::string TmDNSServiceRegister::TypeName() const { return dns_name::WithDot(fRegType) + dns_name::WithDot(fDomain); }

// Covers the names that PublishOn and Passed will use, so that a bad one is refused before the
// stack is involved.
bool TmDNSServiceRegister::NamesValid() const {
  return IsName(InstanceName()) && IsName(HostName()) && IsName(TypeName()) &&
         IsName(dns::kServicesMetaQueryFront + dns_name::WithDot(fDomain));
}

void TmDNSServiceRegister::Start(MdnsStack& stack) {
  fStackRef = &stack;
  // A registration asks no questions, hence the empty query list; it joins the stack for the link
  // hooks and for access to the engines.
  stack.Start(this, {});
  stack.WithCore([&](MdnsStackCore& core) {
    core.ForEachLink([&](const MdnsLinkView& link) {
      if (Hears(link.info.index)) PublishOn(link);
    });
  });
}

// Builds the link's records under the current names, so a rename has to raise its counter before
// calling this.
void TmDNSServiceRegister::PublishOn(const MdnsLinkView& link) {
  auto records = std::make_unique<LinkRecords>();
  records->owner = this;
  records->engine = link.engine;
  pmdnsd_struct d = link.engine;
  const std::string instance = InstanceName();
  // The engine gets the raw address of the LinkRecords. Moving the unique_ptr into fLinks at the
  // end does not move the object, so the pointer stays valid.
  records->srv = engine_unique(d, instance.c_str(), dns::kTypeSRV, kUniqueTtl, &RegisterResult, records.get());
  engine_set_srv(d, records->srv, 0, 0, fPort, HostName().c_str());
  PublishAddresses(*records, link);
  records->txt = engine_unique(d, instance.c_str(), dns::kTypeTXT, kUniqueTtl, &RegisterResult, records.get());
  engine_set_raw(d, records->txt, fTxt.data(), static_cast<std::int32_t>(fTxt.size()));
  fLinks[link.info.index] = std::move(records);
}

// Can run again for the same link: an address that already has a record is skipped, as is one
// listed twice, so OnLinkChanged adds only what is new.
void TmDNSServiceRegister::PublishAddresses(LinkRecords& records, const MdnsLinkView& link) {
  const std::string host = HostName();
  for (const platform::InterfaceAddress& a : link.info.addresses) {
    if (!Published(link.info, a.ip.family)) continue;
    const bool known =
        std::any_of(records.addresses.begin(), records.addresses.end(), [&](const auto& p) { return p.first == a.ip; });
    if (known) continue;
    const bool v4 = a.ip.family == platform::IpFamily::kIPv4;
    Pmdnsdr r = engine_unique(link.engine, host.c_str(), v4 ? dns::kTypeA : dns::kTypeAAAA, kUniqueTtl, &RegisterResult,
                              &records);
    // An address without a record is not remembered, so a later link change tries it again.
    if (r == nullptr) continue;
    engine_set_raw(link.engine, r, a.ip.bytes.data(), static_cast<std::int32_t>(v4 ? kIpv4Bytes : kIpv6Bytes));
    records.addresses.emplace_back(a.ip, r);
  }
}

// Runs for each record that passes probing, but goes on only when none is left. With SRV, TXT and
// one A record, the first two calls return early and the third publishes the PTR records.
void TmDNSServiceRegister::Passed(LinkRecords& records) {
  const auto probing = [](Pmdnsdr r) { return r != nullptr && engine_probing(r); };
  // Shared records that exist already mean the link was finished before, as when an address added
  // later passes its own probe.
  if (!records.shared.empty() || probing(records.srv) || probing(records.txt)) return;
  if (std::any_of(records.addresses.begin(), records.addresses.end(), [&](const auto& p) { return probing(p.second); }))
    return;
  pmdnsd_struct d = records.engine;
  const std::string type = TypeName();
  const std::string instance = InstanceName();
  // Browsers find the instance through this PTR record, so it waits until the name it points at
  // has passed probing.
  Pmdnsdr ptr = engine_shared(d, type.c_str(), dns::kTypePTR, kSharedTtl, 0);
  engine_set_host(d, ptr, instance.c_str());
  // Several registrations of one type share it, so it never says goodbye.
  Pmdnsdr meta = engine_shared(d, (dns::kServicesMetaQueryFront + dns_name::WithDot(fDomain)).c_str(), dns::kTypePTR,
                               kSharedTtl, 1);
  engine_set_host(d, meta, type.c_str());
  for (Pmdnsdr r : {ptr, meta})
    if (r != nullptr) records.shared.push_back(r);
  // The caller gets one success reply for a name, however many links pass. AfterReplies clears the
  // flag on a rename, so the new name is reported too.
  if (fregistered) return;
  fregistered = true;
  // Taken from the name in use, not the one asked for, so after a conflict the caller learns of
  // "Printer (1)".
  Queue([this, name = dns_name::UnescapeLabel(dns_name::FirstLabel(instance)),
         regtype = dns_name::MiddleLabels(instance), domain = dns_name::LastLabel(instance)] {
    if (Callback == nullptr) return;
    Callback(AsRef(), 0, kDNSServiceErr_NoError, name.c_str(), regtype.c_str(), domain.c_str(), Context);
  });
}

// Called by the engine with the LinkRecords given to engine_unique. A result of 1 means the record
// passed; any other value is handled as a conflict.
void TmDNSServiceRegister::RegisterResult(std::int32_t res, const char*, std::int32_t _type, void* arg) {
  auto& records = *static_cast<LinkRecords*>(arg);
  TmDNSServiceRegister* self = records.owner;
  if (res == 1) return self->Passed(records);
  // The engine reports only records being probed, first or again after a
  // conflict heard once they went out: either way the name is given up.
  if (self->fconflict != Conflict::kNone) return;
  // Address records carry the host name, while SRV and TXT records carry the instance name, so the
  // type tells which of the two to change.
  self->fconflict = _type == dns::kTypeA || _type == dns::kTypeAAAA ? Conflict::kHost : Conflict::kService;
  self->Queue([] {});  // ProcessResults, which handles it, is due
}

void TmDNSServiceRegister::Withdraw(LinkRecords& records, bool goodbye) {
  // Goodbyes go only for what went out; a record still probing just goes.
  const auto take_back = [&](Pmdnsdr& r) {
    engine_withdraw(records.engine, r, goodbye);
    r = nullptr;
  };
  for (Pmdnsdr& r : records.shared) take_back(r);
  take_back(records.srv);
  take_back(records.txt);
  for (auto& [ip, r] : records.addresses) take_back(r);
  records.shared.clear();
  records.addresses.clear();
}

// The LinkRecords are freed only after the engine has been told to drop the records that point to
// them.
void TmDNSServiceRegister::WithdrawAll(bool goodbye) {
  for (auto& [index, records] : fLinks) Withdraw(*records, goodbye);
  fLinks.clear();
}

std::string TmDNSServiceRegister::ConflictText() const {
  return fconflict == Conflict::kHost ? "the host name \"" + HostName() + "\" (its address record)"
                                      : "the service instance name \"" + InstanceName() + "\" (its SRV or TXT record)";
}

// Handles a conflict noted by RegisterResult, under the core's lock because the engine's side sets
// the same fields. The two names have separate counters, so losing the host name leaves the
// instance name as it is, and the reverse.
void TmDNSServiceRegister::AfterReplies() {
  bool failed = false;
  fStackRef->WithCore([&](MdnsStackCore& core) {
    if (fconflict == Conflict::kNone) return;
    if (!ffailed) {
      // Has to be built before the counter goes up, or it would give the next name as the one
      // lost.
      const std::string given_up = ConflictText();
      WithdrawAll(true);
      fregistered = false;
      std::int32_t& tries = fconflict == Conflict::kHost ? fhostretry : fretry;
      // The no-rename flag protects only the service name; a lost host name is still replaced.
      const bool renaming = fconflict == Conflict::kHost || !fNoAutoRename;
      if (renaming && tries < kLastRetry) {
        ++tries;
        platform::OutputDebugString("mDNS registration: another host holds " + given_up + "; trying \"" +
                                    (fconflict == Conflict::kHost ? HostName() : InstanceName()) + "\"");
        // Cleared before publishing again; otherwise RegisterResult would ignore a conflict over
        // the new name.
        fconflict = Conflict::kNone;
        core.ForEachLink([&](const MdnsLinkView& link) {
          if (Hears(link.info.index)) PublishOn(link);
        });
        return;
      }
      // Stays set, which also keeps OnLinkUp from publishing the lost name on links that appear
      // later.
      ffailed = true;
      platform::OutputDebugString("mDNS registration: another host holds " + given_up +
                                  (renaming ? "; no other name is left to try" : "; renaming is off"));
    }
    failed = true;
  });
  // Called after WithCore has returned, so the caller's code does not run under the engine lock.
  if (failed && Callback != nullptr) Callback(AsRef(), 0, kDNSServiceErr_NameConflict, "", "", "", Context);
}

void TmDNSServiceRegister::OnLinkUp(const MdnsLinkView& link) {
  // A link that already has its records is left alone; publishing twice would replace the
  // LinkRecords the engine still points to.
  if (ffailed || !Hears(link.info.index) || fLinks.count(link.info.index) != 0) return;
  PublishOn(link);
}

// Touches the address records only: SRV and TXT do not depend on the addresses, so they need no
// new probing. A link without records is treated as one that has just come up.
void TmDNSServiceRegister::OnLinkChanged(const MdnsLinkView& link) {
  const auto it = fLinks.find(link.info.index);
  if (it == fLinks.end()) return OnLinkUp(link);
  LinkRecords& records = *it->second;
  // Addresses the link lost say goodbye; new ones are probed and announced.
  std::erase_if(records.addresses, [&](auto& p) {
    // An address stays only if the link still has it and its family is still in use there.
    if (OwnAddress(link.info, p.first) && Published(link.info, p.first.family)) return false;
    engine_withdraw(records.engine, p.second, true);
    return true;
  });
  PublishAddresses(records, link);
}

void TmDNSServiceRegister::OnLinkDown(const MdnsLinkView& link) {
  const auto it = fLinks.find(link.info.index);
  if (it == fLinks.end()) return;
  Withdraw(*it->second, false);  // the link is gone: nothing can be said there
  fLinks.erase(it);
}

void TmDNSServiceRegister::OnLeave() { WithdrawAll(true); }

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                          std::uint32_t interfaceIndex, const char* name,
                                                          const char* regtype, const char* domain, const char* host,
                                                          std::uint16_t port, std::uint16_t txtLen,
                                                          const void* txtRecord, DNSServiceRegisterReply callBack,
                                                          void* context) {
  const bool no_rename = (flags & kDNSServiceFlagsNoAutoRename) != 0;
  if (!registration_arguments_valid(
          {sdRef != nullptr, name, regtype, no_rename, callBack != nullptr, txtRecord, txtLen}))
    return kDNSServiceErr_BadParam;
  if (!dns::IsRegistrableServiceType(regtype)) return kDNSServiceErr_BadParam;
  const auto* txt = static_cast<const std::uint8_t*>(txtRecord);
  // The domain alone decides here, so 0 is passed in place of the caller's interface.
  if (GoesBeyondLink(0, domain))
    return UnicastServiceRegister(sdRef, flags, name, regtype, domain, host, dns::FromNetwork16(port),
                                  std::vector<std::uint8_t>(txt, txt + (txt != nullptr ? txtLen : 0)), callBack,
                                  context);
  QueuedOperation* connection = nullptr;
  if (!JoinsConnection(sdRef, flags, connection)) return kDNSServiceErr_BadParam;
  const std::string h = Empty(host) ? LocalHostName : host;
  // Without a name of this host there is nothing to point at.
  if (h.empty()) return kDNSServiceErr_Unknown;
  // No TXT data is the empty TXT record: one zero byte (RFC 6763 section 6.1).
  std::vector<std::uint8_t> data =
      txtLen == 0 ? std::vector<std::uint8_t>{0} : std::vector<std::uint8_t>(txt, txt + txtLen);
  std::unique_ptr<TmDNSServiceRegister> op;
  try {
    // The caller's port is in network byte order and is kept as a plain number. On a little-endian
    // machine port 631 (0x0277) arrives as 0x7702 and is turned back into 631 here.
    op = std::make_unique<TmDNSServiceRegister>(name, regtype, Empty(domain) ? dns::kDefaultDomain : domain, h,
                                                dns::FromNetwork16(port), std::move(data));
    op->Open(connection);
  } catch (const std::exception& e) {
    return StartFailed("a registration", e);
  }
  // A name too long for its label, or a type that is no name, cannot be published.
  if (!op->NamesValid()) return kDNSServiceErr_BadParam;
  op->Callback = callBack;
  op->Context = context;
  op->fNoAutoRename = no_rename;
  // Set before Start, whose loop over the links asks Hears where to publish.
  op->fInterface = interfaceIndex;
  MdnsStack* stack = nullptr;
  try {
    // Kept apart from Start because nothing has been published if this fails, so the unique_ptr
    // can simply free the operation.
    stack = &MdnsStack::Acquire();
  } catch (const SetupError&) {
    return kDNSServiceErr_Unknown;  // the stack cannot listen; it says why once
  } catch (const std::exception& e) {
    return StartFailed("a registration", e);
  }
  try {
    op->Start(*stack);
  } catch (const std::exception& e) {
    // Leaves the stack, takes back whatever was made, and gives the stack up.
    QueuedOperation::Release(op.release());
    return StartFailed("a registration", e);
  }
  *sdRef = op.release()->AsRef();
  return kDNSServiceErr_NoError;
}

}  // namespace quorvel
