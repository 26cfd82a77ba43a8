// What a resolve has heard so far, and when its reply is due. The reply waits
// for both the SRV and the TXT record of the instance; when the SRV record is
// known and no TXT record has come kTxtGraceMs later, the reply goes out with
// an empty TXT. Times are milliseconds on any monotonic clock of the caller.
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

  // Milliseconds until the reply without TXT falls due (0: now); -1 when no
  // reply is waiting for time alone.
  std::int64_t MsUntilDue(std::int64_t now_ms) const;

  // Call when the reply has been given.
  void Delivered() { deadline_ms_ = -1; }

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
};

}  // namespace quorvel
