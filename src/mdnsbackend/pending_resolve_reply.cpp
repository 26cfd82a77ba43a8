/*
 * Two flags for what is known and two times, the TXT deadline and the SRV loss, decide when a
 * resolve replies. OnSrv, OnTxt and OnSrvGone set them, and MsUntilDue reports the earlier time.
 */
#include "mdnsbackend/pending_resolve_reply.h"

namespace quorvel {

bool PendingResolveReply::OnSrv(const char* fullname, const char* host, std::uint16_t port_host_order,
                                std::int64_t now_ms) {
  fullname_ = fullname != nullptr ? fullname : "";
  host_ = host != nullptr ? host : "";
  port_ = port_host_order;
  srv_known_ = true;
  lost_at_ms_ = -1;
  if (txt_known_) return true;
  // A deadline that already runs is kept: SRV records at 1000 and 1300 ms still give a reply at
  // 1500, so repeats cannot put it off.
  if (deadline_ms_ < 0) deadline_ms_ = now_ms + kTxtGraceMs;
  return false;
}

bool PendingResolveReply::OnTxt(const std::uint8_t* data, std::uint16_t length, bool present, std::int64_t /*now_ms*/) {
  if (!present) {
    txt_known_ = false;
    txt_.clear();
    return false;
  }
  txt_.assign(data, data + (data != nullptr ? length : 0));
  txt_known_ = true;
  return srv_known_;
}

void PendingResolveReply::OnSrvGone(const char* host, std::uint16_t port_host_order, std::int64_t now_ms) {
  // Another SRV record of the instance going changes nothing here.
  if (!srv_known_ || host_ != (host != nullptr ? host : "") || port_ != port_host_order) return;
  srv_known_ = false;
  deadline_ms_ = -1;
  // A loss matters only to a caller that was given a reply.
  if (delivered_) lost_at_ms_ = now_ms;
}

std::int64_t PendingResolveReply::MsUntilDue(std::int64_t now_ms) const {
  const std::int64_t due =
      lost_at_ms_ >= 0 && (deadline_ms_ < 0 || lost_at_ms_ < deadline_ms_) ? lost_at_ms_ : deadline_ms_;
  if (due < 0) return -1;
  return due > now_ms ? due - now_ms : 0;
}

}  // namespace quorvel
