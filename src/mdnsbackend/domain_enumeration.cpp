/*
 * Lists browse or registration domains by reporting "local." first and then asking the name
 * servers for PTR records. The start function gathers the search domains and the reverse names of
 * the interfaces' networks, combines them with the query prefixes into fQuestions, and sends one
 * query for each. Records come back through OnRecord, which matches them to their question and
 * keeps in fFound which questions name each domain. A domain is reported when it is first named,
 * again if it becomes a default, and as removed when no question names it any more.
 */
#include "mdnsbackend/domain_enumeration.h"

#include <algorithm>
#include <array>
#include <exception>

#include "dnssd/start_failure.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "platform/resolver_settings.h"

namespace quorvel {

namespace {

constexpr std::size_t kIpv4Bytes = 4;
constexpr std::size_t kIpv6Bytes = 16;

bool LinkLocalOrLoopback(const platform::IpAddress& ip) {
  const auto& b = ip.bytes;
  if (ip.family == platform::IpFamily::kIPv4) return b[0] == 127 || (b[0] == 169 && b[1] == 254);
  const bool loopback = std::all_of(b.begin(), b.end() - 1, [](std::uint8_t x) { return x == 0; }) && b[15] == 1;
  // The mask keeps the top two bits of the second byte, so fe80 through febf all count as
  // link-local (fe80::/10).
  return loopback || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

// The address with every bit past the prefix cleared.
std::array<std::uint8_t, 16> Network(const platform::InterfaceAddress& a, std::size_t bytes) {
  std::array<std::uint8_t, 16> out = a.ip.bytes;
  for (std::size_t bit = a.prefix_length; bit < bytes * 8; ++bit)
    out[bit / 8] &= static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
  return out;
}

std::string ReverseName(const platform::InterfaceAddress& a) {
  static constexpr char kNibbles[] = "0123456789abcdef";
  std::string name;
  if (a.ip.family == platform::IpFamily::kIPv4) {
    const auto n = Network(a, kIpv4Bytes);
    for (std::size_t i = kIpv4Bytes; i-- > 0;) name += std::to_string(n[i]) + ".";
    return name + "in-addr.arpa.";
  }
  const auto n = Network(a, kIpv6Bytes);
  // Reverse names run from the least significant digit up, so the bytes go backwards and the low
  // nibble comes before the high one: an address starting 20 01 ends in "1.0.0.2.ip6.arpa.".
  for (std::size_t i = kIpv6Bytes; i-- > 0;) {
    name += kNibbles[n[i] & 0x0F];
    name += '.';
    name += kNibbles[n[i] >> 4];
    name += '.';
  }
  return name + "ip6.arpa.";
}

}  // namespace

std::vector<std::string> ReverseMappingDomains(const std::vector<platform::NetInterface>& interfaces) {
  std::vector<std::string> out;
  for (const platform::NetInterface& n : interfaces) {
    if (!n.up || n.loopback) continue;
    for (const platform::InterfaceAddress& a : n.addresses) {
      if (LinkLocalOrLoopback(a.ip)) continue;
      std::string name = ReverseName(a);
      // Two addresses in the same network give the same name, which must be asked about only once.
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
  }
  return out;
}

std::vector<DomainQuestion> DomainQuestions(DNSServiceFlags flags, const std::vector<std::string>& under) {
  const bool registration = (flags & kDNSServiceFlagsRegistrationDomains) != 0;
  std::vector<DomainQuestion> fronts;
  if (registration) {
    fronts = {{dns::kRegistrationDomainsName, false}, {dns::kDefaultRegistrationDomainName, true}};
  } else {
    fronts = {
        {dns::kBrowseDomainsName, false}, {dns::kDefaultBrowseDomainName, true}, {dns::kLegacyBrowseDomainName, true}};
  }
  std::vector<DomainQuestion> out;
  for (const std::string& domain : under) {
    for (const DomainQuestion& front : fronts)
      out.push_back({front.name + dns_name::WithDot(domain), front.default_domain});
  }
  return out;
}

void TDomainEnumeration::Reply(const std::string& domain, DNSServiceFlags flags) {
  // The domain is captured by value because the caller's string may be gone when the queued call
  // runs: OnRecord erases its entry right after replying. Callback and Context are read only at
  // that time.
  Queue([this, domain, flags] {
    if (Callback != nullptr) Callback(AsRef(), flags, 0, kDNSServiceErr_NoError, domain.c_str(), Context);
  });
}

void TDomainEnumeration::OnRecord(const unicast::Record& record, bool add) {
  const auto target = unicast::NameData(record);
  if (record.type != dns::kTypePTR || !target) return;
  const auto question = std::find_if(fQuestions.begin(), fQuestions.end(),
                                     [&](const DomainQuestion& q) { return unicast::SameName(q.name, record.name); });
  if (question == fQuestions.end()) return;
  // Answers that differ only in case share one entry; the spelling seen first is the one reported,
  // on removal too.
  const std::string key = unicast::FoldCase(*target);
  // "local." is listed already, as the default.
  if (key == dns::kDefaultDomain) return;
  const std::string by = unicast::FoldCase(question->name);
  if (add) {
    const bool is_new = fFound.count(key) == 0;
    Found& found = fFound[key];
    if (is_new) found.text = *target;
    found.named_by.insert(by);
    // A domain already reported is reported again only when it turns into a default. If the "b"
    // question names it first, it goes out with Add alone; when "db" names it later, it goes out
    // once more with Add and Default. Further records naming it cause no reply.
    const bool newly_default = question->default_domain && !found.default_domain;
    found.default_domain = found.default_domain || question->default_domain;
    if (is_new || newly_default)
      Reply(found.text, kDNSServiceFlagsAdd | (found.default_domain ? kDNSServiceFlagsDefault : 0));
    return;
  }
  const auto it = fFound.find(key);
  if (it == fFound.end()) return;
  it->second.named_by.erase(by);
  // Another question still names the domain, so losing this record does not remove it.
  if (!it->second.named_by.empty()) return;
  // Flags without Add tell the client that the domain is gone. The reply comes before the erase
  // because it reads the entry's text.
  Reply(it->second.text, 0);
  fFound.erase(it);
}

DNSServiceErrorType QUORVEL_DNSSD_API mDNSServiceEnumerateDomains(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                                  std::uint32_t, DNSServiceDomainEnumReply callBack,
                                                                  void* context) {
  if (sdRef == nullptr) return kDNSServiceErr_BadParam;
  QueuedOperation* connection = nullptr;
  if (!JoinsConnection(sdRef, flags, connection)) return kDNSServiceErr_BadParam;
  std::unique_ptr<TDomainEnumeration> op;
  try {
    op = std::make_unique<TDomainEnumeration>();
    op->Open(connection);
  } catch (const std::exception& e) {
    return StartFailed("a domain enumeration", e);
  }
  // Both are set before the first Reply, whose queued call uses them.
  op->Callback = callBack;
  op->Context = context;
  op->Reply(dns::kDefaultDomain, kDNSServiceFlagsAdd | kDNSServiceFlagsDefault);
  std::vector<std::string> under = platform::SystemResolverSettings().search_domains;
  for (std::string& reverse : ReverseMappingDomains(platform::ListInterfaces())) under.push_back(std::move(reverse));
  // This must be filled before the first Ask, since OnRecord drops a record whose name matches
  // none of these questions.
  op->fQuestions = DomainQuestions(flags, under);
  // Without name servers (or anything to ask under) "local." is all there is.
  auto client = op->fQuestions.empty() ? nullptr : UnicastClient::ForNameServers();
  if (client) {
    op->Begin(std::move(client), 0, "the domain list");
    for (const DomainQuestion& q : op->fQuestions) op->Ask(q.name, dns::kTypePTR);
  }
  *sdRef = op.release()->AsRef();
  return kDNSServiceErr_NoError;
}

}  // namespace quorvel
