/*
 * Sorts an avahi error code into a DNS-SD one by testing in turn for success, a collision and
 * membership in a table of codes that blame an argument. AVAHI_ERR_INVALID_PORT is in the table
 * and gives kDNSServiceErr_BadParam; AVAHI_ERR_NO_DAEMON is not and falls through to
 * kDNSServiceErr_Unknown, as does a code that nobody has added here.
 */
#include "avahibackend/avahi_errors.h"

#include <algorithm>
#include <array>

#include <avahi-common/error.h>

namespace quorvel::avahi {

namespace {

// What the caller passed and the daemon refused.
constexpr std::array kBadParameters = {
    AVAHI_ERR_INVALID_HOST_NAME,
    AVAHI_ERR_INVALID_DOMAIN_NAME,
    AVAHI_ERR_INVALID_TTL,
    AVAHI_ERR_IS_PATTERN,
    AVAHI_ERR_INVALID_RECORD,
    AVAHI_ERR_INVALID_SERVICE_NAME,
    AVAHI_ERR_INVALID_SERVICE_TYPE,
    AVAHI_ERR_INVALID_PORT,
    AVAHI_ERR_INVALID_KEY,
    AVAHI_ERR_INVALID_ADDRESS,
    AVAHI_ERR_INVALID_INTERFACE,
    AVAHI_ERR_INVALID_PROTOCOL,
    AVAHI_ERR_INVALID_FLAGS,
    AVAHI_ERR_INVALID_SERVICE_SUBTYPE,
    AVAHI_ERR_INVALID_RDATA,
    AVAHI_ERR_INVALID_DNS_CLASS,
    AVAHI_ERR_INVALID_DNS_TYPE,
    AVAHI_ERR_INVALID_ARGUMENT,
    AVAHI_ERR_IS_EMPTY,
};

}  // namespace

DNSServiceErrorType ToDnsSdError(int avahi_error) {
  if (avahi_error == AVAHI_OK) return kDNSServiceErr_NoError;
  if (avahi_error == AVAHI_ERR_COLLISION) return kDNSServiceErr_NameConflict;
  if (std::find(kBadParameters.begin(), kBadParameters.end(), avahi_error) != kBadParameters.end()) {
    return kDNSServiceErr_BadParam;
  }
  return kDNSServiceErr_Unknown;
}

}  // namespace quorvel::avahi
