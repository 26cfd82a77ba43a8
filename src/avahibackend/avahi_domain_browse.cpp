/*
 * Enumerates browse or registration domains through the daemon's domain browsers and reports each
 * change to the DNS-SD caller. AvahiServiceEnumerateDomains gathers the domains to search in,
 * builds the operation and passes it to Operation::Start. Begin queues the default domain and asks
 * the connection to make the browsers, which MakeObject opens; OnDomain then counts their reports
 * per domain in found_ and queues a reply when a domain appears, leaves, or gains or loses its
 * default mark. A lost connection frees the browsers, and OnClientState asks for them again once
 * the daemon runs.
 */
#include "avahibackend/avahi_domain_browse.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "avahibackend/avahi_api.h"
#include "avahibackend/avahi_connection.h"
#include "dnssd/start_failure.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "platform/debug_output.h"
#include "platform/resolver_settings.h"

namespace quorvel::avahi {

namespace {

// Gives the key for found_. DNS names compare without regard to ASCII case, so "Example.COM" and
// "example.com." both become "example.com."; bytes outside A to Z, UTF-8 ones included, stay as
// they are whatever the locale.
std::string Folded(std::string_view name) {
  std::string out = dns_name::WithDot(name);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

DomainBrowseOperation::DomainBrowseOperation(bool registration, const std::vector<std::string>& under) {
  const AvahiDomainBrowserType all = registration ? AVAHI_DOMAIN_BROWSER_REGISTER : AVAHI_DOMAIN_BROWSER_BROWSE;
  const AvahiDomainBrowserType defaults =
      registration ? AVAHI_DOMAIN_BROWSER_REGISTER_DEFAULT : AVAHI_DOMAIN_BROWSER_BROWSE_DEFAULT;
  for (const std::string& domain : under) {
    // Two entries per domain, so one search domain beside the daemon's default makes four
    // browsers.
    asked_.push_back({domain, all});
    asked_.push_back({domain, defaults});
  }
}

void DomainBrowseOperation::Reply(const std::string& domain, DNSServiceFlags flags) {
  // The text is copied into the queued call, which runs later on the caller's thread, when the
  // source string may be gone.
  Queue([this, domain, flags] {
    if (Callback != nullptr) Callback(AsRef(), flags, 0, kDNSServiceErr_NoError, domain.c_str(), Context);
  });
}

int DomainBrowseOperation::Begin(Connection& connection) {
  connection_ = &connection;
  Reply(dns::kDefaultDomain, kDNSServiceFlagsAdd | kDNSServiceFlagsDefault);
  // While the daemon is away the browsers are made when it is back.
  return connection.client() != nullptr ? connection.Make(this) : AVAHI_OK;
}

int DomainBrowseOperation::MakeObject(AvahiClient* client) {
  for (Asked& a : asked_) {
    // Browsers that exist are skipped, so a call after a partial failure makes just the missing
    // ones.
    if (a.browser != nullptr) continue;
    a.browser = Avahi().avahi_domain_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                 a.domain.empty() ? nullptr : a.domain.c_str(), a.type,
                                                 static_cast<AvahiLookupFlags>(0), &OnDomain, this);
    if (a.browser == nullptr) return Avahi().avahi_client_errno(client);
  }
  return AVAHI_OK;
}

void DomainBrowseOperation::Free() {
  for (Asked& a : asked_) {
    if (a.browser == nullptr) continue;
    Avahi().avahi_domain_browser_free(a.browser);
    a.browser = nullptr;
    if (connection_ != nullptr) connection_->ObjectFreed();
  }
}

void DomainBrowseOperation::End(Connection& connection) {
  connection.Unmake(this);
  Free();
  // Cleared last: Free needs it to tell the connection of each freed browser.
  connection_ = nullptr;
}

void DomainBrowseOperation::OnConnectionLost() { Free(); }

void DomainBrowseOperation::OnClientState(int state) {
  if (state != AVAHI_CLIENT_S_RUNNING || connection_ == nullptr) return;
  if (std::none_of(asked_.begin(), asked_.end(), [](const Asked& a) { return a.browser == nullptr; })) return;
  connection_->Unmake(this);  // it may wait already
  connection_->Make(this);
}

void DomainBrowseOperation::OnDomain(AvahiDomainBrowser* browser, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                                     const char* domain, AvahiLookupResultFlags, void* self) {
  auto* op = static_cast<DomainBrowseOperation*>(self);
  if (domain == nullptr || (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)) {
    if (event == AVAHI_BROWSER_FAILURE) platform::OutputDebugString("avahi: a domain browser failed");
    return;
  }
  // The browsers share this callback; the pointer tells which one reports, and so whether it lists
  // defaults.
  const auto asked =
      std::find_if(op->asked_.begin(), op->asked_.end(), [&](const Asked& a) { return a.browser == browser; });
  if (asked == op->asked_.end()) return;
  const bool from_defaults =
      asked->type == AVAHI_DOMAIN_BROWSER_BROWSE_DEFAULT || asked->type == AVAHI_DOMAIN_BROWSER_REGISTER_DEFAULT;
  const std::string key = Folded(domain);
  if (key == dns::kDefaultDomain) return;  // listed already, as the default
  Found& found = op->found_[key];
  const bool was_there = found.reports > 0;
  const bool was_default = found.default_reports > 0;
  const int step = event == AVAHI_BROWSER_NEW ? 1 : -1;
  // A removal with no counted report behind it would take the count below zero.
  if (event == AVAHI_BROWSER_REMOVE && (from_defaults ? found.default_reports : found.reports) == 0) return;
  (from_defaults ? found.default_reports : found.reports) += step;
  // A default domain is a domain to browse too.
  if (from_defaults) found.reports += step;
  if (found.text.empty()) found.text = dns_name::WithDot(domain);
  const bool is_there = found.reports > 0;
  const bool is_default = found.default_reports > 0;
  // For example.com: NEW from the plain browser makes reports 1 and sends Add; NEW from the
  // defaults browser makes reports 2 and default_reports 1 and sends Add with Default; its REMOVE
  // leaves 1 and 0 and sends Add without Default; the plain REMOVE leaves 0 and sends flags 0.
  if (is_there && (!was_there || is_default != was_default)) {
    op->Reply(found.text, kDNSServiceFlagsAdd | (is_default ? kDNSServiceFlagsDefault : 0));
  } else if (!is_there && was_there) {
    op->Reply(found.text, 0);
  }
  if (!is_there) op->found_.erase(key);
}

}  // namespace quorvel::avahi

namespace quorvel {

using namespace quorvel::avahi;

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceEnumerateDomains(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                                   std::uint32_t, DNSServiceDomainEnumReply callBack,
                                                                   void* context) {
  if (sdRef == nullptr) return kDNSServiceErr_BadParam;
  QueuedOperation* connection = nullptr;
  if (!JoinsConnection(sdRef, flags, connection)) return kDNSServiceErr_BadParam;
  // The daemon's default domain, and the host's search domains beside it.
  std::vector<std::string> under = {""};
  for (const std::string& domain : platform::SystemResolverSettings().search_domains)
    under.push_back(dns_name::WithoutDot(domain));
  std::unique_ptr<DomainBrowseOperation> op;
  try {
    op = std::make_unique<DomainBrowseOperation>((flags & kDNSServiceFlagsRegistrationDomains) != 0, under);
  } catch (const std::exception& e) {
    return StartFailed("a domain enumeration", e);
  }
  op->Callback = callBack;
  op->Context = context;
  // Start owns the operation from here and disposes of it itself when it fails.
  return Operation::Start(op.release(), connection, sdRef);
}

}  // namespace quorvel
