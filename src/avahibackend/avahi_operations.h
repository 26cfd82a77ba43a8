// Browse and record query over the daemon's shared browsers, and resolve. A
// browse watches a service browser; a record query watches a record browser
// of its name, class and type. A resolve asks the daemon's service resolver
// for the instance's host, port and TXT record, without its address, which
// the workers ask for themselves, and keeps it open: the daemon reports
// every change of the service's data while it lives. (Measured against
// watching the record browsers of the SRV and TXT records, the resolver is
// as fast or faster: one daemon object and two round trips on the bus per
// resolve, not four.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avahibackend/avahi_browser.h"
#include "avahibackend/avahi_operation.h"

namespace quorvel::avahi {

// What a present record reports as its TTL: the daemon does not tell, and the
// workers only tell a present record (not 0) from one that went away (0).
constexpr std::uint32_t kPresentTtl = 120;

// The DNS-SD interface index of the daemon's (0: all interfaces), and back.
AvahiIfIndex ToAvahiInterface(std::uint32_t index);
std::uint32_t ToDnsSdInterface(AvahiIfIndex index);

// An operation that watches one shared browser.
class WatchOperation : public Operation {
 public:
  explicit WatchOperation(BrowserKey key) : key_(std::move(key)) {}

  int Begin(Connection& connection) override;
  void End(Connection& connection) override;

 private:
  BrowserKey key_;
};

class BrowseOperation : public WatchOperation {
 public:
  using WatchOperation::WatchOperation;
  DNSServiceBrowseReply Callback = nullptr;

  void OnItem(const Browser& from, const BrowsedItem& item, bool present) override;
};

class QueryOperation : public WatchOperation {
 public:
  using WatchOperation::WatchOperation;
  DNSServiceQueryRecordReply Callback = nullptr;

  void OnItem(const Browser& from, const BrowsedItem& item, bool present) override;
};

class ResolveOperation : public Operation, public ObjectHolder {
 public:
  ResolveOperation(AvahiIfIndex interface, std::string name, std::string type, std::string domain);
  DNSServiceResolveReply Callback = nullptr;

  int Begin(Connection& connection) override;
  void End(Connection& connection) override;
  void OnConnectionLost() override;
  void OnClientState(int state) override;
  int MakeObject(AvahiClient* client) override;
  void Park() override;

 private:
  static void OnRetry(AvahiTimeout*, void* self);
  static void OnResolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                         const char* host, const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags flags, void* self);
  void Free();

  AvahiIfIndex interface_;
  std::string name_;
  std::string type_;
  std::string domain_;
  std::string fullname_;
  Connection* connection_ = nullptr;  // while begun
  AvahiServiceResolver* resolver_ = nullptr;
  bool delivered_ = false;      // the caller holds an answer that the daemon has not withdrawn
  std::uint32_t failures_ = 0;  // the daemon gave up on it this often in a row
  AvahiTimeout* retry_ = nullptr;
};

}  // namespace quorvel::avahi
