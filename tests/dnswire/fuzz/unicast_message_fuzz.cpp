// libFuzzer target: reads any message as a unicast DNS response, checks what
// the reader promises (every name it gives can be written again, record data
// with names stands on its own), and checks it as a signed response.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dnswire/tsig.h"
#include "dnswire/unicast_message.h"

namespace {

using namespace quorvel;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_record(const unicast::Record& r) {
  std::vector<std::uint8_t> wire;
  check(unicast::AppendName(wire, r.name));
  // Names inside the data read again from the data alone.
  if (const auto name = unicast::NameData(r)) check(unicast::AppendName(wire, *name));
  if (const auto srv = unicast::ParseSrv(r)) check(unicast::AppendName(wire, srv->target));
  if (const auto soa = unicast::ParseSoa(r)) check(unicast::AppendName(wire, soa->primary));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto m = unicast::ParseMessage(data, size);
  if (!m) {
    check(size < 12);
    return 0;
  }
  check(size >= 12);
  for (const auto& q : m->questions) {
    std::vector<std::uint8_t> wire;
    check(unicast::AppendName(wire, q.name));
  }
  for (const auto* section : {&m->answers, &m->authority, &m->additional}) {
    for (const auto& r : *section) check_record(r);
  }
  static const TsigKey key = [] {
    TsigKey k;
    k.name = "fuzz-key.";
    k.algorithm = kTsigHmacSha256;
    k.secret = std::vector<std::uint8_t>(32, 7);
    return k;
  }();
  const TsigVerdict verdict =
      CheckTsig(std::vector<std::uint8_t>(data, data + size), key, std::vector<std::uint8_t>(32, 1));
  check(!verdict.valid || verdict.present);
  return 0;
}
