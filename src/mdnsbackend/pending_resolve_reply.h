// What a resolve has heard so far, and when its reply is due. The reply waits
// for both the SRV and the TXT record of the instance; when the SRV record is
// known and no TXT record has come kTxtGraceMs later, the reply goes out with
// an empty TXT. A new SRV or TXT record after that gives another reply. An
// SRV record that goes away after a reply falls due as a loss, unless a new
// one comes first (a cache flush removes the old record just before it adds
// the new). Times are milliseconds on any monotonic clock of the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class PendingResolveReply {
 public:
  static constexpr std::int64_t kTxtGraceMs = 500;

  // Each returns true when the reply is due at once.
  bool OnSrv(const char* fullname, const char* host, std::uint16_t port_host_order, std::int64_t now_ms);
  bool OnTxt(const std::uint8_t* data, std::uint16_t length, bool present, std::int64_t now_ms);
  // The SRV record of this host and port went away (goodbye, expiry, flush).
  void OnSrvGone(const char* host, std::uint16_t port_host_order, std::int64_t now_ms);

  // Milliseconds until the reply without TXT, or the loss, falls due (0:
  // now); -1 when nothing waits for time alone.
  std::int64_t MsUntilDue(std::int64_t now_ms) const;
  // Whether a reply went out since the last loss.
  bool Answered() const { return delivered_ || lost_at_ms_ >= 0; }
  // Whether what falls due is the loss of the SRV record.
  bool LossDue(std::int64_t now_ms) const { return lost_at_ms_ >= 0 && lost_at_ms_ <= now_ms; }

  // Call when the reply has been given.
  void Delivered() {
    deadline_ms_ = -1;
    delivered_ = true;
  }
  // Call when the loss has been told: nothing is known any more.
  void LossDelivered() {
    lost_at_ms_ = -1;
    delivered_ = false;
  }

  const std::string& fullname() const { return fullname_; }
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  bool txt_known() const { return txt_known_; }
  const std::vector<std::uint8_t>& txt() const { return txt_; }

 private:
  std::string fullname_;
  std::string host_;
  std::uint16_t port_ = 0;
  bool srv_known_ = false;
  bool txt_known_ = false;
  std::vector<std::uint8_t> txt_;
  std::int64_t deadline_ms_ = -1;
  bool delivered_ = false;        // a reply went out since the last loss
  std::int64_t lost_at_ms_ = -1;  // when the loss of the SRV record falls due
};

}  // namespace quorvel
