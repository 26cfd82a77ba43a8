// Helpers of the back-end tests: crafted mDNS datagrams, a sender on the
// group, reply collectors, and a pump that drives an operation the way the
// browsing workers do (poll, then process results). Socket users run inside
// the test's private network namespace only.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../dnssd/pump_until.h"
#include "mdnsbackend/mdns_api.h"

namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

// Wire form of a name in text form ("\." keeps a dot inside its label).
inline Bytes WireName(const std::string& text) {
  Bytes out;
  std::string label;
  auto flush = [&] {
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    label.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      label += text[++i];
    } else if (text[i] == '.') {
      flush();
    } else {
      label += text[i];
    }
  }
  if (!label.empty()) flush();
  out.push_back(0);
  return out;
}

struct Record {
  std::string name;
  std::uint16_t type;
  std::uint32_t ttl;
  Bytes rdata;
  bool flush = false;
};

inline void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<std::uint16_t>(v >> 16));
  Put16(b, static_cast<std::uint16_t>(v));
}

inline Bytes Response(const std::vector<Record>& answers, const std::vector<Record>& additionals = {}) {
  Bytes b;
  Put16(b, 0);       // id
  Put16(b, 0x8400);  // response, authoritative
  Put16(b, 0);
  Put16(b, static_cast<std::uint16_t>(answers.size()));
  Put16(b, 0);
  Put16(b, static_cast<std::uint16_t>(additionals.size()));
  for (const auto* section : {&answers, &additionals}) {
    for (const Record& r : *section) {
      const Bytes n = WireName(r.name);
      b.insert(b.end(), n.begin(), n.end());
      Put16(b, r.type);
      Put16(b, r.flush ? 0x8001 : 1);
      Put32(b, r.ttl);
      Put16(b, static_cast<std::uint16_t>(r.rdata.size()));
      b.insert(b.end(), r.rdata.begin(), r.rdata.end());
    }
  }
  return b;
}

inline Bytes PtrData(const std::string& target) { return WireName(target); }
inline Bytes SrvData(std::uint16_t port, const std::string& target) {
  Bytes b;
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, port);
  const Bytes n = WireName(target);
  b.insert(b.end(), n.begin(), n.end());
  return b;
}
inline Bytes TxtData(const std::vector<std::string>& strings) {
  Bytes b;
  for (const auto& s : strings) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}

// A UDP socket on port 5353 (shared with the stack) joined to 224.0.0.251,
// on the interface of `interface_ip` or the system's choice: what is sent to
// the group, the stack's own datagrams too, arrives there. The caller closes it.
inline int OpenGroupSocket(const char* interface_ip = nullptr) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5353);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ip_mreq m{};
  m.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
  if (interface_ip != nullptr) m.imr_interface.s_addr = inet_addr(interface_ip);
  setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
  return fd;
}

// A group socket (OpenGroupSocket) that hands over the raw datagrams it heard.
class GroupListener {
 public:
  explicit GroupListener(const char* interface_ip = nullptr) : fd_(OpenGroupSocket(interface_ip)) {}
  ~GroupListener() { close(fd_); }
  GroupListener(const GroupListener&) = delete;
  GroupListener& operator=(const GroupListener&) = delete;
  int fd() const { return fd_; }

  // The next datagram, waiting at most `limit` for it; none when none came.
  std::optional<Bytes> Next(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    return Receive(0);
  }
  // The datagrams that arrived meanwhile, in order, without waiting.
  std::vector<Bytes> Drain() {
    std::vector<Bytes> out;
    while (std::optional<Bytes> d = Receive(MSG_DONTWAIT)) out.push_back(std::move(*d));
    return out;
  }

 private:
  std::optional<Bytes> Receive(int flags) {
    Bytes b(9000);
    const ssize_t n = recv(fd_, b.data(), b.size(), flags);
    if (n <= 0) return std::nullopt;
    b.resize(static_cast<std::size_t>(n));
    return b;
  }

  int fd_;
};

// A UDP socket that sends to 224.0.0.251:5353 from the given source port and
// address. Without an interface address Linux sends from 0.0.0.0 over a
// loopback-only namespace, which no directly attached network holds.
// With bind_source the datagrams come from source_ip itself: another host
// on the loopback network (127.0.0.2) beside a peer on 127.0.0.1.
class GroupSender {
 public:
  explicit GroupSender(std::uint16_t source_port = 5353, const char* source_ip = "127.0.0.1",
                       bool bind_source = false) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(source_port);
    if (bind_source && source_ip != nullptr) a.sin_addr.s_addr = inet_addr(source_ip);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (source_ip != nullptr) {
      in_addr ifaddr{};
      ifaddr.s_addr = inet_addr(source_ip);
      setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr);
    }
    int sndbuf = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  }
  ~GroupSender() { close(fd_); }
  GroupSender(const GroupSender&) = delete;
  GroupSender& operator=(const GroupSender&) = delete;

  bool Send(const Bytes& datagram) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5353);
    to.sin_addr.s_addr = inet_addr("224.0.0.251");
    return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(datagram.size());
  }

 private:
  int fd_;
};

struct BrowseEvent {
  DNSServiceFlags flags;
  std::string name, regtype, domain;
  std::uint32_t link = 0;  // the interface index the reply named
};
struct ResolveEvent {
  std::string fullname, host;
  std::uint16_t port_net;
  Bytes txt;
  bool txt_null;
  std::uint32_t link = 0;
};
struct RecordEvent {
  std::string name;
  std::uint16_t type, rrclass;
  Bytes rdata;
  std::uint32_t ttl;
  std::uint32_t link = 0;
  DNSServiceFlags flags = 0;
};

// Replies arrive on the pumping thread or on the operation's own worker.
template <typename Event>
class Collector {
 public:
  void Add(Event e) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }
  std::vector<Event> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool Any(const std::function<bool(const Event&)>& match) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : events_) {
      if (match(e)) return true;
    }
    return false;
  }
  // Waits without pumping (for replies given by the worker thread).
  bool WaitFor(const std::function<bool(const Event&)>& match, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        if (match(e)) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

inline void QUORVEL_DNSSD_API OnBrowse(DNSServiceRef, DNSServiceFlags flags, std::uint32_t link, DNSServiceErrorType,
                                       const char* name, const char* regtype, const char* domain, void* ctx) {
  static_cast<Collector<BrowseEvent>*>(ctx)->Add({flags, name, regtype, domain, link});
}
inline void QUORVEL_DNSSD_API OnResolve(DNSServiceRef, DNSServiceFlags, std::uint32_t link, DNSServiceErrorType,
                                        const char* fullname, const char* host, std::uint16_t port,
                                        std::uint16_t txtLen, const unsigned char* txt, void* ctx) {
  static_cast<Collector<ResolveEvent>*>(ctx)->Add(
      {fullname, host, port, txt != nullptr ? Bytes(txt, txt + txtLen) : Bytes(), txt == nullptr, link});
}
inline void QUORVEL_DNSSD_API OnRecord(DNSServiceRef, DNSServiceFlags flags, std::uint32_t link, DNSServiceErrorType,
                                       const char* name, std::uint16_t type, std::uint16_t rrclass, std::uint16_t rdlen,
                                       const void* rdata, std::uint32_t ttl, void* ctx) {
  const auto* p = static_cast<const std::uint8_t*>(rdata);
  static_cast<Collector<RecordEvent>*>(ctx)->Add({name, type, rrclass, Bytes(p, p + rdlen), ttl, link, flags});
}

// Pumps the operations until done() holds or the limit (a hang guard, not a
// timing requirement) passes.
inline bool PumpUntil(const std::vector<DNSServiceRef>& refs, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return PumpUntil(PumpSlots{mDNSServiceRefSockFD, mDNSServiceProcessResult}, refs, done, limit);
}

inline int OpenDescriptorCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace quorvel::testing
