// Times the built-in back-end: from the start of a browse until every one of
// N instances is resolved (SRV and TXT), each resolve started as its browse
// reply arrives, as the instance enumerator does. Prints milliseconds.
// Opens sockets: run only inside netns-run (backend_resolve.sh does).
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mdnsbackend/mdns_api.h"

using namespace quorvel;

namespace {

struct State {
  std::vector<std::string> found;
  int resolved = 0;
};

void QUORVEL_DNSSD_API OnResolve(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType, const char*,
                                 const char*, std::uint16_t, std::uint16_t txtLen, const unsigned char*, void* ctx) {
  // The first reply ends the wait; count it once per operation.
  auto* done = static_cast<bool*>(ctx);
  if (!*done && txtLen > 0) *done = true;
}

void QUORVEL_DNSSD_API OnBrowse(DNSServiceRef, DNSServiceFlags flags, std::uint32_t, DNSServiceErrorType,
                                const char* name, const char*, const char*, void* ctx) {
  if (flags & kDNSServiceFlagsAdd) static_cast<State*>(ctx)->found.emplace_back(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QUORVEL_NETNS") == nullptr) {
    std::fprintf(stderr, "backend_resolve_timer: only inside netns-run\n");
    return 2;
  }
  const int n = argc > 1 ? std::atoi(argv[1]) : 20;
  State state;
  std::map<std::string, DNSServiceRef> resolves;
  std::map<std::string, bool> done;
  const auto start = std::chrono::steady_clock::now();
  DNSServiceRef browse = nullptr;
  if (mDNSServiceBrowse(&browse, 0, 0, "_qbench._tcp", "", OnBrowse, &state) != 0) return 1;
  int complete = 0;
  while (complete < n && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    std::vector<pollfd> fds{{mDNSServiceRefSockFD(browse), POLLIN, 0}};
    std::vector<DNSServiceRef> refs{browse};
    for (auto& [name, ref] : resolves) {
      fds.push_back({mDNSServiceRefSockFD(ref), POLLIN, 0});
      refs.push_back(ref);
    }
    // Worker-delivered replies need no readable socket: poll briefly.
    if (poll(fds.data(), fds.size(), 5) > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) mDNSServiceProcessResult(refs[i]);
      }
    }
    for (const auto& name : state.found) {
      if (resolves.count(name) == 0) {
        DNSServiceRef r = nullptr;
        done[name] = false;
        if (mDNSServiceResolve(&r, 0, 0, name.c_str(), "_qbench._tcp", "", OnResolve, &done[name]) == 0)
          resolves[name] = r;
      }
    }
    complete = 0;
    for (const auto& [name, d] : done) complete += d ? 1 : 0;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto& [name, ref] : resolves) mDNSServiceRefDeallocate(ref);
  mDNSServiceRefDeallocate(browse);
  if (complete < n) {
    std::printf("timeout (%d of %d resolved, %zu found)\n", complete, n, state.found.size());
    return 1;
  }
  std::printf("%.0f\n", ms);
  return 0;
}
