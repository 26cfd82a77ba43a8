// Browse, record query and resolve over the daemon's shared browsers. A
// browse watches a service browser; a record query watches a record browser
// of its name, class and type; a resolve watches the record browsers of the
// instance's SRV and TXT records, which the daemon answers from its cache at
// once, and replies when it has both (or kTxtGraceMs after the SRV record
// without a TXT record).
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

class BrowseOperation : public Operation {
 public:
  explicit BrowseOperation(BrowserKey key) : key_(std::move(key)) {}
  DNSServiceBrowseReply Callback = nullptr;

  int Begin(Connection& connection) override;
  void End(Connection& connection) override;
  void OnItem(const Browser& from, const BrowsedItem& item, bool present) override;

 private:
  BrowserKey key_;
};

class QueryOperation : public Operation {
 public:
  explicit QueryOperation(BrowserKey key) : key_(std::move(key)) {}
  DNSServiceQueryRecordReply Callback = nullptr;

  int Begin(Connection& connection) override;
  void End(Connection& connection) override;
  void OnItem(const Browser& from, const BrowsedItem& item, bool present) override;

 private:
  BrowserKey key_;
};

class ResolveOperation : public Operation {
 public:
  static constexpr int kTxtGraceMs = 500;

  // fullname: the instance's name in text form, with its final dot.
  ResolveOperation(AvahiIfIndex interface, std::string fullname);
  DNSServiceResolveReply Callback = nullptr;

  int Begin(Connection& connection) override;
  void End(Connection& connection) override;
  void OnItem(const Browser& from, const BrowsedItem& item, bool present) override;

 private:
  static void OnGrace(AvahiTimeout*, void* self);
  void Deliver();

  std::string fullname_;
  BrowserKey srv_;
  BrowserKey txt_;
  Connection* connection_ = nullptr;  // while begun
  AvahiTimeout* grace_ = nullptr;
  bool have_srv_ = false;
  bool have_txt_ = false;
  bool delivered_ = false;
  std::string host_;
  std::uint16_t port_network_order_ = 0;
  std::vector<std::uint8_t> txt_data_;
  std::uint32_t interface_ = 0;
};

}  // namespace quorvel::avahi
