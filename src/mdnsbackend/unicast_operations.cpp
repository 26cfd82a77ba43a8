/*
 * Starts browse, resolve and record-query operations whose questions go to a unicast client, and
 * turns the records it reports into DNS-SD callbacks. Each entry point builds the full name and
 * passes it to Start, which finds the client, creates and fills the operation and then asks its
 * questions. From then on the client calls OnRecord for a record that comes or goes, and OnSettled
 * when a question was answered or met silence. Replies go through Queue rather than straight to
 * the callback, and StopListening ends the client's calls.
 */
#include "mdnsbackend/unicast_operations.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "dnssd/start_failure.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "mdnsbackend/asked_hosts.h"
#include "mdnsbackend/unicast_notices.h"
#include "platform/ip_address_text.h"

namespace quorvel {

namespace {

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// RFC 6762 section 4: the reverse-mapping domains of link-local addresses,
// which the multicast stack answers like "local.".
constexpr std::array<std::string_view, 6> kLinkLocalDomains = {
    "local.", "254.169.in-addr.arpa.", "8.e.f.ip6.arpa.", "9.e.f.ip6.arpa.", "a.e.f.ip6.arpa.", "b.e.f.ip6.arpa."};

bool EndsWithName(std::string_view name, std::string_view domain) {
  if (name.size() < domain.size()) return false;
  const std::string_view tail = name.substr(name.size() - domain.size());
  if (!unicast::SameName(tail, domain)) return false;
  // The domain must begin at a label: "notlocal." is not under "local.".
  return name.size() == domain.size() || name[name.size() - domain.size() - 1] == '.';
}

// The time-to-live the workers see: 0 for a record that went, never 0 for
// one that is there.
std::uint32_t ReplyTtl(const unicast::Record& record, bool add) {
  return add ? std::max<std::uint32_t>(record.ttl, 1) : 0;
}

// Makes an operation in the order its parts depend on: client, Open, fields, Begin, questions. The
// unique_ptr owns it until release(), so a failed Open destroys it; afterwards the caller's sdRef
// stands for it.
template <typename Operation, typename Reply>
DNSServiceErrorType Start(DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex, std::string domain,
                          Reply callback, void* context, const std::function<void(Operation&)>& set_up,
                          const std::vector<std::pair<std::string, std::uint16_t>>& questions) {
  QueuedOperation* connection = nullptr;
  if (!JoinsConnection(sdRef, flags, connection)) return kDNSServiceErr_BadParam;
  auto client = TUnicastOperation::ClientFor(interfaceIndex);
  if (!client) {
    // With an asked host the missing client is not for want of name servers, so no notice is
    // given.
    if (!AskedHost(interfaceIndex))
      ReportUnicastNotice("no name servers", "no name server is set up for this host, so " + domain +
                                                 " cannot be asked (the system's resolver settings name none)");
    return kDNSServiceErr_Unknown;
  }
  std::unique_ptr<Operation> op;
  try {
    op = std::make_unique<Operation>();
    op->Open(connection);
  } catch (const std::exception& e) {
    return StartFailed("a unicast DNS operation", e);
  }
  // The fields are set before the first Ask, because the client tells at once, on this thread,
  // what it already knows.
  op->Callback = callback;
  op->Context = context;
  set_up(*op);
  // Replies name the host asked, or "any" for a domain beyond the link.
  const std::uint32_t reply_interface = AskedHost(interfaceIndex) ? interfaceIndex : 0;
  op->Begin(std::move(client), reply_interface, std::move(domain));
  for (const auto& [name, type] : questions) op->Ask(name, type);
  *sdRef = op.release()->AsRef();
  return kDNSServiceErr_NoError;
}

std::string DomainOf(const char* domain) { return dns_name::WithDot(Empty(domain) ? dns::kDefaultDomain : domain); }

// The domain a record query's name is in, for the notice: what follows the
// service-type or domain-list prefix (RFC 6763 sections 9 and 11), else what
// follows a host's first label.
std::string DomainOfName(const std::string& name) {
  // The prefixes are tried first, because dropping one label from such a name would leave the rest
  // of the prefix in the domain.
  for (const char* front :
       {dns::kServicesMetaQueryFront, dns::kBrowseDomainsName, dns::kDefaultBrowseDomainName,
        dns::kLegacyBrowseDomainName, dns::kRegistrationDomainsName, dns::kDefaultRegistrationDomainName}) {
    const std::string_view prefix(front);
    if (name.size() > prefix.size() && unicast::SameName(name.substr(0, prefix.size()), prefix))
      return name.substr(prefix.size());
  }
  // "printer.example.com." gives "example.com."; a name without a parent stands for itself.
  const std::string_view parent = dns_name::ParentName(name);
  return std::string(parent.empty() ? std::string_view(name) : parent);
}

}  // namespace

bool IsLinkLocalName(std::string_view name) {
  const std::string full = dns_name::WithDot(name);
  return std::any_of(kLinkLocalDomains.begin(), kLinkLocalDomains.end(),
                     [&](std::string_view d) { return EndsWithName(full, d); });
}

bool GoesBeyondLink(std::uint32_t interface_index, const char* domain_or_name) {
  // An asked host wins over the name: even "local." is then asked of that host. Without one, an
  // empty domain stays on the link.
  if (AskedHost(interface_index)) return true;
  return !Empty(domain_or_name) && !IsLinkLocalName(domain_or_name);
}

// ---- the shared part ----

std::shared_ptr<UnicastClient> TUnicastOperation::ClientFor(std::uint32_t interface_index) {
  if (const auto host = AskedHost(interface_index)) return UnicastClient::ForHost(*host);
  return UnicastClient::ForNameServers();
}

// Must run before Ask, which uses fClient without a check; StopListening does check, as an
// operation may be destroyed before it got this far.
void TUnicastOperation::Begin(std::shared_ptr<UnicastClient> client, std::uint32_t reply_interface,
                              std::string domain) {
  fClient = std::move(client);
  fReplyInterface = reply_interface;
  fDomain = std::move(domain);
}

void TUnicastOperation::Ask(const std::string& name, std::uint16_t type) { fClient->Ask(this, name, type); }

void TUnicastOperation::StopListening() {
  if (fClient) fClient->Forget(this);
}

std::function<void()> TUnicastOperation::Leave() {
  // Listening ends first, so that the client no longer calls an operation that is being released.
  StopListening();
  return TmDNS::Leave();
}

void TUnicastOperation::OnSettled(const std::string&, std::uint16_t, bool answered) {
  if (answered) return;
  // fReplyInterface is 0 unless a host was asked, so this lookup tells the two kinds of notice
  // apart.
  if (const auto host = AskedHost(fReplyInterface)) {
    const std::string address = platform::IpAddressText(*host);
    ReportUnicastNotice("host " + address, "the host " + address + " does not answer questions sent to its port 5353");
    return;
  }
  ReportUnicastNotice("domain " + unicast::FoldCase(fDomain),
                      "the name servers (" + fClient->ServersText() + ") do not answer for " + fDomain);
}

// ---- browse ----

void TUnicastBrowse::OnRecord(const unicast::Record& record, bool add) {
  // The PTR's target is the full instance name, and its first label, unescaped, is the service
  // name: for "Printer._ipp._tcp.example.com." the callback gets "Printer".
  const auto target = unicast::NameData(record);
  if (record.type != dns::kTypePTR || !target) return;
  // The closure holds copies of what it needs from the record, which is only borrowed for this
  // call.
  Queue([this, name = dns_name::UnescapeLabel(dns_name::FirstLabel(*target)), add] {
    if (Callback == nullptr) return;
    Callback(AsRef(), add ? kDNSServiceFlagsAdd : 0, ReplyInterface(), kDNSServiceErr_NoError, name.c_str(),
             fRegType.c_str(), Domain().c_str(), Context);
  });
}

// ---- resolve ----

void TUnicastResolve::OnRecord(const unicast::Record& record, bool add) {
  if (record.type == dns::kTypeSRV) {
    const auto srv = unicast::ParseSrv(record);
    if (!srv) return;
    // With a target of priority 10 held, one of 20 is ignored and one of 5 takes its place; at
    // equal priority the first stays.
    if (add) {
      // RFC 2782: of several targets the one of the lowest priority.
      if (fSrv && fSrv->priority <= srv->priority) return;
      fSrv = srv;
    } else if (fSrv && fSrv->port == srv->port && unicast::SameName(fSrv->target, srv->target)) {
      fSrv.reset();
      return;
    }
  } else if (record.type == dns::kTypeTXT) {
    if (add) {
      fTxt = record.rdata;
    } else if (fTxt == record.rdata) {
      // Once the TXT question has settled, losing the record leads to another reply with an empty
      // TXT.
      fTxt.reset();
    }
  } else {
    return;
  }
  DeliverIfDue();
}

void TUnicastResolve::OnSettled(const std::string& name, std::uint16_t type, bool answered) {
  TUnicastOperation::OnSettled(name, type, answered);
  // A TXT question that had its answer, or none after every try, lets the
  // reply go without a TXT record.
  if (type != dns::kTypeTXT || fTxtSettled) return;
  // Set by silence as well as by an answer, and never cleared, so later rounds bring a reply only
  // through OnRecord.
  fTxtSettled = true;
  DeliverIfDue();
}

void TUnicastResolve::DeliverIfDue() {
  // Needs a target and either TXT data or the word that none came. An SRV record alone waits, so
  // the first reply does not leave without a TXT record still on its way.
  if (!fSrv || (!fTxt && !fTxtSettled)) return;
  std::vector<std::uint8_t> txt = fTxt.value_or(std::vector<std::uint8_t>());
  Queue([this, host = fSrv->target, port = dns::ToNetwork16(fSrv->port), txt = std::move(txt)] {
    if (Callback == nullptr) return;
    Callback(AsRef(), 0, ReplyInterface(), kDNSServiceErr_NoError, fFullName.c_str(), host.c_str(), port,
             static_cast<std::uint16_t>(txt.size()), txt.empty() ? nullptr : txt.data(), Context);
  });
}

// ---- record query ----

void TUnicastQueryRecord::OnRecord(const unicast::Record& record, bool add) {
  // The record goes out as it came: with its own name, which is the alias's target when a CNAME
  // was followed, and with its raw data, also for a removal.
  Queue([this, record, add] {
    if (Callback == nullptr) return;
    Callback(AsRef(), add ? kDNSServiceFlagsAdd : 0, ReplyInterface(), kDNSServiceErr_NoError, record.name.c_str(),
             record.type, dns::kClassIN, static_cast<std::uint16_t>(record.rdata.size()), record.rdata.data(),
             ReplyTtl(record, add), Context);
  });
}

// ---- entry points ----

DNSServiceErrorType UnicastServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                         const char* regtype, const char* domain, DNSServiceBrowseReply callBack,
                                         void* context) {
  if (sdRef == nullptr || Empty(regtype)) return kDNSServiceErr_BadParam;
  const std::string type = dns_name::WithDot(regtype);
  const std::string in = DomainOf(domain);
  // Browsing "_ipp._tcp" in "example.com" asks for the PTR records of "_ipp._tcp.example.com.".
  return Start<TUnicastBrowse>(sdRef, flags, interfaceIndex, in, callBack, context,
                               [&](TUnicastBrowse& op) { op.fRegType = type; }, {{type + in, dns::kTypePTR}});
}

DNSServiceErrorType UnicastServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                          const char* name, const char* regtype, const char* domain,
                                          DNSServiceResolveReply callBack, void* context) {
  if (sdRef == nullptr || Empty(name) || Empty(regtype)) return kDNSServiceErr_BadParam;
  const std::string in = DomainOf(domain);
  // The instance name is one label whatever it holds (RFC 6763 section 4.3).
  const std::string full = dns_name::EscapeLabel(name) + "." + dns_name::WithDot(regtype) + in;
  return Start<TUnicastResolve>(sdRef, flags, interfaceIndex, in, callBack, context,
                                [&](TUnicastResolve& op) { op.fFullName = full; },
                                {{full, dns::kTypeSRV}, {full, dns::kTypeTXT}});
}

DNSServiceErrorType UnicastServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                              const char* fullname, std::uint16_t rrtype,
                                              DNSServiceQueryRecordReply callBack, void* context) {
  if (sdRef == nullptr || Empty(fullname)) return kDNSServiceErr_BadParam;
  const std::string name = dns_name::WithDot(fullname);
  // Here the domain is used only in notices; the question is for the full name.
  return Start<TUnicastQueryRecord>(sdRef, flags, interfaceIndex, DomainOfName(name), callBack, context,
                                    [](TUnicastQueryRecord&) {}, {{name, rrtype}});
}

}  // namespace quorvel
