// Helpers of the avahi back-end's tests: reply collectors, a pump that drives
// operations as the browsing workers do, the private avahi-daemon of the
// test's namespace, and python3-zeroconf peers on the far side of the veth
// pair (tests/netns/far-side). Everything runs inside the test's own network
// and mount namespaces.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../dnssd/pump_until.h"
#include "avahibackend/avahi_api.h"
#include "mdnsbackend/peer_process.h"

namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

struct BrowseEvent {
  DNSServiceFlags flags;
  std::uint32_t interface;
  std::string name, regtype, domain;
};
struct ResolveEvent {
  std::uint32_t interface;
  std::string fullname, host;
  std::uint16_t port_net;
  Bytes txt;
};
struct RecordEvent {
  DNSServiceFlags flags;
  std::string name;
  std::uint16_t type, rrclass;
  Bytes rdata;
  std::uint32_t ttl;
};
struct RegisterEvent {
  DNSServiceErrorType error;
  std::string name, regtype, domain;
};

template <typename Event>
class Collector {
 public:
  void Add(Event e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::vector<Event> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t Count(const std::function<bool(const Event&)>& match) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_) n += match(e) ? 1 : 0;
    return n;
  }
  bool Any(const std::function<bool(const Event&)>& match) const { return Count(match) > 0; }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

inline void QUORVEL_DNSSD_API OnBrowse(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interface,
                                       DNSServiceErrorType, const char* name, const char* regtype, const char* domain,
                                       void* ctx) {
  static_cast<Collector<BrowseEvent>*>(ctx)->Add({flags, interface, name, regtype, domain});
}
inline void QUORVEL_DNSSD_API OnResolve(DNSServiceRef, DNSServiceFlags, std::uint32_t interface, DNSServiceErrorType,
                                        const char* fullname, const char* host, std::uint16_t port,
                                        std::uint16_t txtLen, const unsigned char* txt, void* ctx) {
  static_cast<Collector<ResolveEvent>*>(ctx)->Add(
      {interface, fullname, host, port, txt != nullptr ? Bytes(txt, txt + txtLen) : Bytes()});
}
inline void QUORVEL_DNSSD_API OnRecord(DNSServiceRef, DNSServiceFlags flags, std::uint32_t, DNSServiceErrorType,
                                       const char* name, std::uint16_t type, std::uint16_t rrclass, std::uint16_t rdlen,
                                       const void* rdata, std::uint32_t ttl, void* ctx) {
  const auto* p = static_cast<const std::uint8_t*>(rdata);
  static_cast<Collector<RecordEvent>*>(ctx)->Add({flags, name, type, rrclass, Bytes(p, p + rdlen), ttl});
}
inline void QUORVEL_DNSSD_API OnRegister(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name,
                                         const char* regtype, const char* domain, void* ctx) {
  static_cast<Collector<RegisterEvent>*>(ctx)->Add({error, name, regtype, domain});
}

// One operation, released by its owner.
struct Operation {
  DNSServiceRef ref = nullptr;
  Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  ~Operation() { Release(); }
  void Release() {
    if (ref != nullptr) AvahiServiceRefDeallocate(ref);
    ref = nullptr;
  }
};

// Pumps the operations until done() holds or the limit (a hang guard, not a
// timing requirement) passes.
inline bool PumpUntil(const std::vector<DNSServiceRef>& refs, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return PumpUntil(PumpSlots{AvahiServiceRefSockFD, AvahiServiceProcessResult}, refs, done, limit);
}

inline std::string SourceDir() {
  const char* s = std::getenv("QUORVEL_SOURCE_DIR");
  return s != nullptr ? s : ".";
}

// The sockets this process holds (the avahi back-end's one is its bus connection).
inline int SocketCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char target[64] = {};
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0) ++n;
    }
    closedir(d);
  }
  return n;
}

// The test namespace's own avahi-daemon (tests/netns/avahi-up), with the
// static services of `services` and any extra [server] settings.
class Daemon {
 public:
  explicit Daemon(std::string services, std::string extra = "")
      : services_(std::move(services)),
        extra_(std::move(extra)),
        state_("/tmp/quorvel-avahibackend-" + std::to_string(getpid())) {}
  ~Daemon() {
    Stop();
    std::system(("rm -rf " + state_).c_str());
  }
  bool Start() {
    const std::string up = "QUORVEL_AVAHI_SERVER_EXTRA='" + extra_ + "' " + SourceDir() + "/tests/netns/avahi-up " +
                           services_ + " quorvel-avahi-test " + state_;
    running_ = std::system(up.c_str()) == 0;
    return running_;
  }
  void Stop() {
    if (!running_) return;
    std::system((SourceDir() + "/tests/netns/avahi-down " + state_ + " >/dev/null 2>&1").c_str());
    running_ = false;
  }
  // Only avahi-daemon goes and comes back; the bus stays (a service restart).
  bool StopDaemonOnly() {
    const std::string pid = "$(cat " + state_ + "/avahi.pid)";
    return std::system(("kill " + pid + " && for _ in $(seq 1 100); do kill -0 " + pid +
                        " 2>/dev/null || exit 0; sleep 0.05; done; exit 1")
                           .c_str()) == 0;
  }
  bool StartDaemonOnly() {
    return std::system(("avahi-daemon --no-chroot --no-drop-root -f " + state_ + "/avahi.conf -D && " +
                        "for _ in $(seq 1 100); do p=$(cat /run/avahi-daemon/pid 2>/dev/null) && kill -0 \"$p\" " +
                        "2>/dev/null && echo \"$p\" > " + state_ + "/avahi.pid && exit 0; sleep 0.05; done; exit 1")
                           .c_str()) == 0;
  }

 private:
  std::string services_, extra_, state_;
  bool running_ = false;
};

// A python3-zeroconf program on the far side of the veth pair.
inline std::unique_ptr<PeerProcess> FarPeer(const std::vector<std::string>& script_and_args) {
  const char* far = std::getenv("QUORVEL_FAR_PID");
  std::vector<std::string> argv = {"/usr/bin/nsenter", "-t", far != nullptr ? far : "0", "-n", "/usr/bin/python3"};
  argv.insert(argv.end(), script_and_args.begin(), script_and_args.end());
  return std::make_unique<PeerProcess>(argv);
}

// Publishes services from the far side (tests/console/zeroconf_publish.py); ready
// once every one is registered. "goodbye" withdraws them all.
inline std::unique_ptr<PeerProcess> FarPublisher(const std::string& spec_json) {
  auto peer = FarPeer({SourceDir() + "/tests/console/zeroconf_publish.py", spec_json});
  if (peer->ReadLine() != "ready") return nullptr;
  return peer;
}

constexpr const char* kFarAddress = "169.254.53.2";

// One service of a publisher's spec; addresses as a JSON list.
inline std::string ServiceSpec(const std::string& type, const std::string& name, int port,
                               const std::string& txt_json = "{}", const std::string& host = "zchost.local.",
                               const std::string& addresses_json = std::string("[\"") + kFarAddress + "\"]") {
  return "{\"type\":\"" + type + "\",\"name\":\"" + name + "\",\"host\":\"" + host +
         "\",\"port\":" + std::to_string(port) + ",\"addresses\":" + addresses_json + ",\"txt\":" + txt_json + "}";
}

inline std::string PublisherSpec(const std::vector<std::string>& services) {
  std::string joined;
  for (const auto& s : services) joined += (joined.empty() ? "" : ",") + s;
  return std::string("{\"interfaces\":[\"") + kFarAddress + "\"],\"services\":[" + joined + "]}";
}

}  // namespace quorvel::testing
