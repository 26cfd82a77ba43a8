/*
 * Registers one service through an Avahi entry group and reports the outcome to a DNS-SD register
 * callback. AvahiServiceRegister checks and converts the caller's arguments, builds the operation
 * and hands it to Operation::Start. Publish adds and commits the service, from Begin or from
 * OnClientState once the daemon runs, and the daemon answers through OnGroupState. A collision on
 * either path goes to Conflict, which renames and publishes again or gives up. Replies are queued
 * rather than called in place, and failed_ keeps later client states from reviving a registration
 * that has ended.
 */
#include "avahibackend/avahi_register.h"

#include <cstring>
#include <exception>
#include <memory>

#include "avahibackend/avahi_api.h"
#include "avahibackend/avahi_connection.h"
#include "avahibackend/avahi_errors.h"
#include "avahibackend/avahi_names.h"
#include "avahibackend/avahi_operations.h"
#include "dnssd/start_failure.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/txt_table.h"

namespace quorvel::avahi {

namespace {

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

}  // namespace

RegisterOperation::RegisterOperation(AvahiIfIndex interface, std::string name, std::string type, std::string domain,
                                     std::string host, std::uint16_t port_host_order, std::vector<std::uint8_t> txt,
                                     bool no_rename)
    : interface_(interface),
      name_(std::move(name)),
      type_(std::move(type)),
      domain_(std::move(domain)),
      host_(std::move(host)),
      port_(port_host_order),
      txt_(std::move(txt)),
      no_rename_(no_rename) {}

int RegisterOperation::Begin(Connection& connection) {
  connection_ = &connection;
  AvahiClient* client = connection.client();
  if (client == nullptr) return AVAHI_ERR_DISCONNECTED;
  // The operation itself is the callback's context, so the group must be freed before the
  // operation goes away.
  group_ = Avahi().avahi_entry_group_new(client, &OnGroupState, this);
  if (group_ == nullptr) return Avahi().avahi_client_errno(client);
  // Services go out only while the daemon's host name is established.
  if (Avahi().avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) return AVAHI_OK;
  // On a collision Publish has already run Conflict, so the retry is done or the failure reply is
  // queued by the time it returns.
  const int error = Publish();
  // A refused name or type fails the start; a taken name is a reply.
  return error == AVAHI_ERR_COLLISION ? AVAHI_OK : error;
}

// Clears connection_ last, so that a client state arriving later is ignored. After
// OnConnectionLost the group is already null, and ObjectFreed is then not called.
void RegisterOperation::End(Connection& connection) {
  if (group_ != nullptr) {
    // Freeing the group withdraws the service with goodbyes.
    Avahi().avahi_entry_group_free(group_);
    group_ = nullptr;
    connection.ObjectFreed();
  }
  connection_ = nullptr;
}

void RegisterOperation::OnConnectionLost() {
  // The group died with the client; it is given back before the client goes.
  if (group_ != nullptr) Avahi().avahi_entry_group_free(group_);
  // connection_ stays set, unlike in End, so that the next running state can build a new group.
  group_ = nullptr;
}

void RegisterOperation::OnClientState(int state) {
  if (failed_ || connection_ == nullptr) return;
  AvahiClient* client = connection_->client();
  if (state == AVAHI_CLIENT_S_RUNNING && client != nullptr) {
    if (group_ == nullptr) group_ = Avahi().avahi_entry_group_new(client, &OnGroupState, this);
    // A new group, one left unfilled by Begin and one that was reset are all empty. A group that
    // still holds the service is left alone, so a repeated running state does not add it twice.
    if (group_ != nullptr && Avahi().avahi_entry_group_is_empty(group_)) Republish();
  } else if ((state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) && group_ != nullptr) {
    // The host name is being established anew; the service waits for it.
    Avahi().avahi_entry_group_reset(group_);
  }
}

int RegisterOperation::Publish() {
  const ClientLibrary& avahi = Avahi();
  AvahiStringList* txt = nullptr;
  // One zero byte is the empty TXT record, which the daemon makes of no list.
  const bool empty_txt = txt_.empty() || (txt_.size() == 1 && txt_[0] == 0);
  if (!empty_txt && avahi.avahi_string_list_parse(txt_.data(), txt_.size(), &txt) < 0) return AVAHI_ERR_INVALID_RECORD;
  int error = avahi.avahi_entry_group_add_service_strlst(group_, interface_, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                         name_.c_str(), type_.c_str(), domain_.c_str(),
                                                         host_.empty() ? nullptr : host_.c_str(), port_, txt);
  // The add does not take the list over, so it is freed on success and failure alike.
  avahi.avahi_string_list_free(txt);
  if (error == AVAHI_OK) error = avahi.avahi_entry_group_commit(group_);
  // The collision is still returned even if the renamed service went out, because callers read it
  // as "already handled".
  if (error == AVAHI_ERR_COLLISION) Conflict();
  return error;
}

void RegisterOperation::Conflict() {
  // With kMaxRenames at 20, the twentieth collision still gets a new name and the twenty-first
  // ends in the conflict reply. A success does not clear the count, so it covers the operation's
  // whole life.
  if (no_rename_ || renames_ >= kMaxRenames) {
    failed_ = true;
    Avahi().avahi_entry_group_reset(group_);
    Reply(kDNSServiceErr_NameConflict, "");
    return;
  }
  ++renames_;
  char* next = Avahi().avahi_alternative_service_name(name_.c_str());
  if (next == nullptr) {
    failed_ = true;
    Reply(kDNSServiceErr_Unknown, "");
    return;
  }
  // name_ takes its own copy before the library's string goes back to Avahi's allocator.
  name_ = next;
  Avahi().avahi_free(next);
  // An entry under the old name must leave the group before Publish adds the new one.
  Avahi().avahi_entry_group_reset(group_);
  Republish();
}

// Publish, Conflict and Republish call one another, so immediate collisions nest, but no deeper
// than the renaming limit allows.
void RegisterOperation::Republish() {
  const int error = Publish();
  // A taken name has been dealt with; anything else ends the registration.
  if (error == AVAHI_OK || error == AVAHI_ERR_COLLISION) return;
  failed_ = true;
  Reply(ToDnsSdError(error), "");
}

void RegisterOperation::OnGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
  auto* op = static_cast<RegisterOperation*>(self);
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      // Registering again under the same name after a daemon restart stays silent. A change from
      // "Printer" to "Printer #2" is a new name and is reported.
      if (op->name_ != op->replied_name_) op->Reply(kDNSServiceErr_NoError, op->name_);
      break;
    case AVAHI_ENTRY_GROUP_COLLISION: op->Conflict(); break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      op->failed_ = true;
      op->Reply(kDNSServiceErr_Unknown, "");
      break;
    default: break;
  }
}

void RegisterOperation::Reply(DNSServiceErrorType error, const std::string& name) {
  // Recorded when the reply is queued, not when it is delivered, so a second establishment in
  // between queues no duplicate.
  if (error == kDNSServiceErr_NoError) replied_name_ = name;
  const bool named = error == kDNSServiceErr_NoError;
  // The texts are captured by value, because name_ may change before the reply runs. Error replies
  // carry empty names.
  Queue([this, error, name, regtype = named ? dns_name::WithDot(type_) : std::string(),
         domain = named ? dns_name::WithDot(domain_) : std::string()] {
    if (Callback == nullptr) return;
    Callback(AsRef(), 0, error, name.c_str(), regtype.c_str(), domain.c_str(), Context);
  });
}

}  // namespace quorvel::avahi

namespace quorvel {

using namespace quorvel::avahi;

DNSServiceErrorType QUORVEL_DNSSD_API AvahiServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                           std::uint32_t interfaceIndex, const char* name,
                                                           const char* regtype, const char* domain, const char* host,
                                                           std::uint16_t port, std::uint16_t txtLen,
                                                           const void* txtRecord, DNSServiceRegisterReply callBack,
                                                           void* context) {
  const bool no_rename = (flags & kDNSServiceFlagsNoAutoRename) != 0;
  if (!registration_arguments_valid(
          {sdRef != nullptr, name, regtype, no_rename, callBack != nullptr, txtRecord, txtLen}))
    return kDNSServiceErr_BadParam;
  const auto* txt = static_cast<const std::uint8_t*>(txtRecord);
  QueuedOperation* connection = nullptr;
  if (!JoinsConnection(sdRef, flags, connection)) return kDNSServiceErr_BadParam;
  std::unique_ptr<RegisterOperation> op;
  try {
    // The port arrives in network byte order: 631 is the bytes 02 77, which a little-endian
    // machine reads as 30466 until converted.
    op = std::make_unique<RegisterOperation>(ToAvahiInterface(interfaceIndex), name, dns_name::WithoutDot(regtype),
                                             dns_name::WithoutDot(Empty(domain) ? dns::kDefaultDomain : domain),
                                             Empty(host) ? "" : dns_name::WithoutDot(host), dns::FromNetwork16(port),
                                             std::vector<std::uint8_t>(txt, txt + txtLen), no_rename);
  } catch (const std::exception& e) {
    return StartFailed("a registration", e);
  }
  // Set before Start, since Begin can already queue a conflict reply.
  op->Callback = callBack;
  op->Context = context;
  return Operation::Start(op.release(), connection, sdRef);
}

}  // namespace quorvel
