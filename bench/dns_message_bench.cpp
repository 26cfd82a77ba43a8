// Parse and build of typical mDNS responses, in datagrams per second, beside
// a plain copy of the same bytes as the physical bound.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dnswire/dns_message_builder.h"
#include "dnswire/dns_message_parser.h"

namespace {

using namespace quorvel;

// Each string is preceded by its length, as TXT rdata requires: 12 for "rp=ipp/print", 14 for
// "note=2nd floor". Changing a string means changing its count too.
const std::uint8_t kTxt[] = {12,  'r', 'p', '=', 'i', 'p', 'p', '/', 'p', 'r', 'i', 'n', 't', 14,
                             'n', 'o', 't', 'e', '=', '2', 'n', 'd', ' ', 'f', 'l', 'o', 'o', 'r'};

std::vector<std::string> instance_names(int services) {
  std::vector<std::string> names;
  for (int s = 0; s < services; ++s) names.push_back("Printer " + std::to_string(s) + "._ipp._tcp.local.");
  return names;
}

// One service's PTR, SRV, TXT and A records, for each of the instances.
void build_response(tmessage* m, const std::vector<std::string>& instances) {
  m->header.qr = 1;
  m->header.aa = 1;
  for (std::size_t s = 0; s < instances.size(); ++s) {
    const std::string& instance = instances[s];
    // Each add opens a record and the put call after it supplies that record's rdata, so the pairs
    // must stay together. The PTR has plain class 1 because its name is shared; 0x8001 on the
    // others adds the cache-flush bit.
    dns_message_add_answer(m, "_ipp._tcp.local.", 12, 1, 4500, 0);
    dns_message_put_name(m, instance.c_str());
    dns_message_add_answer(m, instance.c_str(), 33, 0x8001, 120, 0);
    dns_message_put_srv(m, 0, 0, 631, "printhost.local.");
    dns_message_add_answer(m, instance.c_str(), 16, 0x8001, 4500, 0);
    dns_message_put_raw(m, kTxt, sizeof kTxt);
    dns_message_add_answer(m, "printhost.local.", 1, 0x8001, 120, 0);
    dns_message_put_ipv4(m, 0xC0A8000A + static_cast<std::uint32_t>(s));
  }
}

std::vector<std::uint8_t> datagram(int services) {
  auto m = std::make_unique<tmessage>();
  build_response(m.get(), instance_names(services));
  // The packet bytes belong to the message, which is freed on return, so they are copied into the
  // vector.
  const std::uint8_t* p = dns_message_packet(m.get());
  return {p, p + dns_message_length(m.get())};
}

void report(benchmark::State& state, std::size_t bytes) {
  // One iteration handles one datagram, so items per second reads as datagrams per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}

// state.range(0): services in the response (1: 4 records, 10: 40 records).
void BM_Parse(benchmark::State& state) {
  const auto bytes = datagram(static_cast<int>(state.range(0)));
  auto m = std::make_unique<tmessage>();
  // A trial parse before timing: 10 services must give 40 answers. On a mismatch SkipWithError
  // keeps the timed loop from running, so no rate is reported for a partial parse.
  dns_message_parse(m.get(), bytes.data(), bytes.size());
  if (m->ancount != 4 * state.range(0)) state.SkipWithError("the response does not parse whole");
  for (auto _ : state) {
    *m = tmessage{};  // the receive path zeroes its record before each datagram
    dns_message_parse(m.get(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(m->an);
    benchmark::ClobberMemory();
  }
  report(state, bytes.size());
}

void BM_Build(benchmark::State& state) {
  const auto bytes = datagram(static_cast<int>(state.range(0)));
  // Made outside the loop, so composing the name strings is not timed as part of the build.
  const auto instances = instance_names(static_cast<int>(state.range(0)));
  auto m = std::make_unique<tmessage>();
  for (auto _ : state) {
    *m = tmessage{};
    build_response(m.get(), instances);
    benchmark::DoNotOptimize(dns_message_packet(m.get()));
    benchmark::ClobberMemory();
  }
  // Checks the last build against the reference datagram by length only, not byte by byte.
  if (static_cast<std::size_t>(dns_message_length(m.get())) != bytes.size()) state.SkipWithError("build differs");
  report(state, bytes.size());
}

// The physical bound: copying the datagram's bytes once.
void BM_Memcpy(benchmark::State& state) {
  const auto bytes = datagram(static_cast<int>(state.range(0)));
  // Allocated once, so the loop times the copy alone; it must be at least as long as the datagram.
  std::vector<std::uint8_t> out(kPacketSize);
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report(state, bytes.size());
}

// The three benchmarks take the same arguments, so their rates compare over identical datagrams.
BENCHMARK(BM_Parse)->Arg(1)->Arg(10);
BENCHMARK(BM_Build)->Arg(1)->Arg(10);
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
