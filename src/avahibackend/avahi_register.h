// A service registration through one entry group of the daemon. The service
// is added and committed while the daemon is running; a name conflict
// (another host's, or one the daemon already holds) takes the daemon's
// alternative name ("Printer #2") and tries again, unless no-renaming was
// asked, which replies kDNSServiceErr_NameConflict. When the daemon comes
// back after going away, the service is registered anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avahibackend/avahi_client_library.h"
#include "avahibackend/avahi_operation.h"

namespace quorvel::avahi {

class RegisterOperation : public Operation {
 public:
  // Renamings tried before the registration gives up with a name conflict.
  static constexpr int kMaxRenames = 20;

  RegisterOperation(AvahiIfIndex interface, std::string name, std::string type, std::string domain, std::string host,
                    std::uint16_t port_host_order, std::vector<std::uint8_t> txt, bool no_rename);
  DNSServiceRegisterReply Callback = nullptr;

  int Begin(Connection& connection) override;
  void End(Connection& connection) override;
  void OnConnectionLost() override;
  void OnClientState(int state) override;

 private:
  static void OnGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);
  // Adds the service under the current name and commits; an avahi error, or 0.
  int Publish();
  // Publish after the start: a failure other than a taken name is a reply.
  void Republish();
  // The name is taken: the next one, or the conflict reply.
  void Conflict();
  void Reply(DNSServiceErrorType error, const std::string& name);

  AvahiIfIndex interface_;
  std::string name_;
  std::string type_;
  std::string domain_;
  std::string host_;  // empty: the daemon's own host
  std::uint16_t port_;
  std::vector<std::uint8_t> txt_;
  bool no_rename_;
  Connection* connection_ = nullptr;  // while begun
  AvahiEntryGroup* group_ = nullptr;
  int renames_ = 0;
  bool failed_ = false;
  std::string replied_name_;  // the name the last success reply gave
};

}  // namespace quorvel::avahi
