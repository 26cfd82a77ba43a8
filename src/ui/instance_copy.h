// What the Browser page puts on the clipboard for an instance, and what its
// row's tooltip tells: the address, "host:port", the instance as JSON in the
// shape of --list --json, and where and when it was heard.
#pragma once

#include <QString>

#include "ui/instance_details.h"

namespace quorvel {

struct LanguageCaptions;

// The address to reach the instance at: its first IPv4 address, else its
// first IPv6 address, a link-local one with the interface as its zone
// ("fe80::1%eth0"); empty when it has none.
QString AddressToCopy(const InstanceEntry& instance);

// "host:port" with the host name; with the address ("[fe80::1%eth0]:22")
// when the host name is empty.
QString HostPortToCopy(const InstanceEntry& instance);

// The object that --list --json prints for the instance.
QString JsonToCopy(const TFoundInstance& instance);

// The row's tooltip: the whole name, each address with the interface and
// family it was heard on, and when the instance was last heard of.
QString HeardText(const TFoundInstance& instance, const LanguageCaptions& captions);

}  // namespace quorvel
