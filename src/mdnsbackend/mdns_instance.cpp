#include "mdnsbackend/mdns_instance.h"

#include <chrono>
#include <utility>

#include "mdnsbackend/mdns_stack.h"

namespace quorvel {

std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TmDNS::TmDNS() = default;

TmDNS::~TmDNS() = default;

std::function<void()> TmDNS::Leave() {
  if (fStack == nullptr) return {};
  // After this the stack queues nothing more for the operation.
  fStack->Stop(this);
  return [] { MdnsStack::Release(); };
}

}  // namespace quorvel
