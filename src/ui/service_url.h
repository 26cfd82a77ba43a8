// What double-click or Enter on an instance opens: the address of its
// service in the known URL form of its type, built only from a host, a port
// and a path, each checked, so that nothing a peer sends can choose another
// scheme, host, user, query or fragment.
#pragma once

#include <QUrl>
#include <optional>
#include <string_view>

#include "console/instance_json.h"

namespace quorvel {

// A TXT path longer than this is left out: the service's root opens instead.
inline constexpr std::size_t kMaxUrlPathBytes = 1024;

// The URL of the instance of `serviceType` (as "_http._tcp"; letter case does
// not matter): _http/_https with the TXT "path", _ipp/_ipps with "rp", _ftp
// with "path", _ssh, _sftp-ssh, _smb and _rfb (vnc://) without one. The host
// is the instance's host name when it is a plain ASCII host name, else its
// first IPv4 address, else its first IPv6 address that is not link-local.
// The TXT value (the first string with that key, RFC 6763 section 6.4) is
// percent-encoded byte by byte outside letters, digits and "-._~/", and
// begins with one "/". Nothing for a type without a known form, port 0, or
// no usable host.
std::optional<QUrl> ServiceUrl(std::string_view serviceType, const InstanceEntry& instance);

}  // namespace quorvel
