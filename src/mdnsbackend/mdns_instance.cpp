#include "mdnsbackend/mdns_instance.h"

#include <utility>

#include "mdnsbackend/mdns_stack.h"

namespace quorvel {

TmDNS::TmDNS() = default;

TmDNS::~TmDNS() = default;

std::function<void()> TmDNS::Leave() {
  if (fStack == nullptr) return {};
  // After this the stack queues nothing more for the operation.
  fStack->Stop(this);
  return [] { MdnsStack::Release(); };
}

}  // namespace quorvel
