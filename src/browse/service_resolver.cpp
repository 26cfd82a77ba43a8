/*
 * Turns DNS-SD replies into the current host, port, text and addresses of one instance. The
 * constructor opens a resolve whose replies pass through InstanceResolveReply to Resolved, which
 * keeps one answer per interface. Publish hands the newest of them to the instance and lets
 * FollowHost open address queries for its host; AddressReply then adds or removes addresses on the
 * instance directly. The replies get the resolver as a raw context pointer, so the operations must
 * be released before it goes.
 */
#include "browse/service_resolver.h"

#include <algorithm>
#include <cstring>

#include "browse/browse_loop.h"
#include "browse/reply_text.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"

namespace quorvel {

tServiceResolver::tServiceResolver(BrowseLoop& loop, ResolvedInstance& service) : fLoop(loop), fService(service) {
  fResolve = std::make_unique<LoopOperation>(fLoop, [this](DNSServiceRef* ref, DNSServiceFlags flags) {
    // The names are read from the instance, held by reference, so it must outlive this resolver.
    return DNSServiceResolve(ref, flags, fService.fInterface, fService.fName.c_str(), fService.fService.c_str(),
                             fService.fDomain.c_str(), &InstanceResolveReply, this);
  });
}

tServiceResolver::~tServiceResolver() {
  // The resolve goes first because its replies are what open the address queries.
  fResolve.reset();
  fAAAA.reset();
  fA.reset();
}

void tServiceResolver::Resolved(DNSServiceErrorType error, std::uint32_t iface, const std::string& host,
                                std::uint16_t port, std::string text) {
  if (error == kDNSServiceErr_NoSuchRecord) {
    // Interface 0 empties the whole map, and the erase that follows then finds nothing to remove.
    if (iface == 0) fByInterface.clear();
    fByInterface.erase(iface);
  } else if (error == kDNSServiceErr_NoError) {
    // The rising number ranks answers by arrival. Replies on interfaces 2 and then 3 get orders 1
    // and 2, so 3 is published; a new reply on 2 gets order 3 and takes over. If 2 then goes away,
    // the answer from 3 is published again.
    fByInterface[iface] = Resolution{host, port, std::move(text), ++fReplies};
  } else {
    return;  // a failure is no answer
  }
  Publish();
}

void tServiceResolver::Publish() {
  const Resolution* latest = nullptr;
  for (const auto& [iface, resolution] : fByInterface) {
    if (latest == nullptr || resolution.order > latest->order) latest = &resolution;
  }
  // With no interface left, the instance gets an empty host and port 0, and FollowHost drops the
  // address queries.
  static const Resolution kNone;
  const Resolution& now = latest != nullptr ? *latest : kNone;
  fService.Resolved(now.host, now.port, now.text);
  FollowHost(now.host);
}

void tServiceResolver::FollowHost(const std::string& host) {
  // A repeated answer for the same host keeps the running queries, so a change of port or text
  // alone does not restart them.
  if (dns_name::SameName(host, fHost) && (fAAAA || fA)) return;
  fAAAA.reset();
  fA.reset();
  // The member is set before the queries are made because their lambda reads fHost, not the
  // parameter.
  fHost = host;
  // An SRV record without a target (RFC 2782: ".") names no host to ask for.
  if (fHost.empty()) return;
  const auto query = [this](std::uint16_t type) {
    return std::make_unique<LoopOperation>(fLoop, [this, type](DNSServiceRef* ref, DNSServiceFlags flags) {
      return DNSServiceQueryRecord(ref, flags, fService.fInterface, fHost.c_str(), type, dns::kClassIN, &AddressReply,
                                   this);
    });
  };
  const bjAddressType want = fService.fAddressType;
  if (want == bjIPV6 || want == bjIPBoth) fAAAA = query(dns::kTypeAAAA);
  if (want == bjIPV4 || want == bjIPBoth) fA = query(dns::kTypeA);
}

void QUORVEL_DNSSD_API InstanceResolveReply(DNSServiceRef, DNSServiceFlags, std::uint32_t interfaceIndex,
                                            DNSServiceErrorType errorCode, const char*, const char* hosttarget,
                                            std::uint16_t port, std::uint16_t txtLen, const unsigned char* txtRecord,
                                            void* context) {
  auto* resolver = static_cast<tServiceResolver*>(context);
  // The whole record, zero bytes and all: a value may hold any byte (RFC 6763 section 6.5).
  std::string text =
      txtRecord != nullptr ? std::string(reinterpret_cast<const char*>(txtRecord), txtLen) : std::string();
  resolver->Resolved(errorCode, interfaceIndex, StripTrailingDot(hosttarget != nullptr ? hosttarget : ""),
                     PortFromNetwork(port), std::move(text));
}

void QUORVEL_DNSSD_API AddressReply(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                    DNSServiceErrorType errorCode, const char*, std::uint16_t rrtype, std::uint16_t,
                                    std::uint16_t rdlen, const void* rdata, std::uint32_t, void* context) {
  // An error reply changes nothing: addresses already known stay until a reply without the add
  // flag removes them.
  if (rdata == nullptr || errorCode != kDNSServiceErr_NoError) return;
  ResolvedInstance& service = static_cast<tServiceResolver*>(context)->Service();
  std::string text;
  bool is_v6 = false;
  // The length is checked before the copy, and bytes past the fourth are ignored. The copy also
  // avoids assuming any alignment of rdata.
  if (rrtype == dns::kTypeA && rdlen >= 4) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), rdata, bytes.size());
    text = IPv4Text(bytes);
  } else if (rrtype == dns::kTypeAAAA && rdlen >= 16) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), rdata, bytes.size());
    text = IPv6Text(bytes);
    is_v6 = true;
  } else {
    return;
  }
  // An address whose record went away (goodbye, expiry, replaced by a cache
  // flush) leaves the instance: every back-end says so by a reply without
  // the add flag.
  const bool present = (flags & kDNSServiceFlagsAdd) != 0;
  if (present) {
    service.AddAddress(text, is_v6, interfaceIndex);
  } else {
    service.RemoveAddress(text, interfaceIndex);
  }
}

std::string IPv4Text(const std::array<std::uint8_t, 4>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(bytes[i]);
  }
  return text;
}

std::string IPv6Text(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t group = 0; group < 8; ++group) {
    if (group != 0) text += ':';
    // The high byte comes first: 0x0D and 0xB8 make 0x0DB8, written as "DB8".
    const unsigned value = static_cast<unsigned>(bytes[2 * group]) << 8 | bytes[2 * group + 1];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (value >> shift) & 0xF;
      // Zeros are skipped until a digit has been written, except at shift 0, so a zero group still
      // gives "0". For 0x00A0 the first two digits are skipped and "A0" remains.
      if (digit == 0 && !started && shift != 0) continue;
      started = true;
      text += kDigits[digit];
    }
  }
  return text;
}

std::uint16_t PortFromNetwork(std::uint16_t port) { return dns::FromNetwork16(port); }

}  // namespace quorvel
