// mDNS engine throughput and cache footprint.
//
// Receive: responses as a host announces itself (SRV and TXT under the
// instance name, A and AAAA under the host name, cache-flush bit set) into a
// cache already holding N names; each batch brings names never seen before
// and is taken out again, untimed, with goodbyes. Refresh: records already
// cached heard again. Shared PTR: every instance's PTR under one service
// type, the one name whose chain grows with the cache. Next packet: one
// datagram with 100 due queries and their known answers. Answer question:
// a question for one of 100 published unique records, taken in and answered.
// Memory: bytes allocated per cached answer, counted by a replaced global
// operator new, and the heap in use (glibc mallinfo2) with malloc's overhead.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dnswire/dns_message_builder.h"
#include "dnswire/mdns_engine.h"
#include "dnswire/mdns_publish.h"

namespace {
// Sum of the sizes requested so far. The deletes do not subtract from it, so the difference of two
// readings also includes blocks freed in between.
std::atomic<std::size_t> g_allocated{0};
}  // namespace

// Counted allocations come from malloc, so free is their matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // malloc(0) may return null, which would look like a failure here, so an empty request takes one
  // byte while adding nothing to the count.
  if (void* p = std::malloc(n ? n : 1)) {
    g_allocated += n;
    return p;
  }
  throw std::bad_alloc();
}
// Forwards to the scalar form, so an array is counted exactly once.
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace quorvel {
namespace {

// The engine's whole notion of time, in seconds. It stands still unless a benchmark moves it, so
// cached records do not age during a timed loop, however long that runs.
std::int64_t g_now = 1'700'000'000;
timeval bench_clock(void*) { return timeval{g_now, 0}; }

// The context is the counter whose address was given to engine_query; it must outlive the query.
std::int32_t on_answer(Pmdnsda, void* c, std::int32_t) {
  ++*static_cast<std::int64_t*>(c);
  return 0;
}

// Turns dotted text into length-prefixed labels with a closing zero byte: "device-1.local."
// becomes 8, "device-1", 5, "local", 0. A trailing dot makes no difference, because the loop ends
// once start reaches the end of the text.
std::vector<std::uint8_t> wire_name(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(static_cast<std::uint8_t>(end - start));
    out.insert(out.end(), text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(end));
    start = end + 1;
  }
  out.push_back(0);
  return out;
}

// The records of one announcement, kept alive for the parsed messages that point into them.
struct Announcement {
  std::string instance, host, type = "_http._tcp.local.";
  std::vector<std::uint8_t> srv_rdata, txt_rdata, a_rdata, aaaa_rdata, ptr_rdata;
  // These records point into the strings and rdata vectors above, so an Announcement must not be
  // copied or moved once they are built.
  std::vector<tresource> records;

  explicit Announcement(int i) {
    instance = "Device " + std::to_string(i) + "._http._tcp.local.";
    host = "device-" + std::to_string(i) + ".local.";
    // Priority 0, weight 0 and port 0x1F90, which is 8080; build_unique repeats these values in
    // decoded form and the two must agree.
    srv_rdata = {0, 0, 0, 0, 0x1F, 0x90};
    const auto target = wire_name(host);
    srv_rdata.insert(srv_rdata.end(), target.begin(), target.end());
    const std::string txt = "path=/index.html";
    txt_rdata.push_back(static_cast<std::uint8_t>(txt.size()));
    txt_rdata.insert(txt_rdata.end(), txt.begin(), txt.end());
    // The number's low 24 bits become the address, so different numbers below 16,777,216 give
    // different hosts: 10,000,000 is 0x989680 and yields 10.152.150.128.
    a_rdata = {10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    aaaa_rdata.assign(16, 0);
    aaaa_rdata[0] = 0xfe;
    aaaa_rdata[1] = 0x80;
    std::memcpy(aaaa_rdata.data() + 12, a_rdata.data(), 4);
    ptr_rdata = wire_name(instance);
  }

  // Keeps pointers to name and rdata, so callers must pass members, not temporaries. The decoded
  // part stays zero until the caller fills it in.
  tresource record(const std::string& name, std::uint16_t type_code, std::uint16_t cls, std::uint32_t ttl,
                   const std::vector<std::uint8_t>& rdata) const {
    tresource r{};
    r.name = name.c_str();
    r._type = type_code;
    r._class = cls;
    r.ttl = ttl;
    r.rdlength = static_cast<std::uint16_t>(rdata.size());
    r.rdata = rdata.data();
    return r;
  }

  // The host's unique records: SRV, TXT, A, AAAA.
  void build_unique(std::uint16_t cls, std::uint32_t ttl) {
    records.clear();
    tresource s = record(instance, 33, cls, ttl, srv_rdata);
    s.known.srv = tsrv{0, 0, 8080, host.c_str()};
    records.push_back(s);
    records.push_back(record(instance, 16, cls, ttl, txt_rdata));
    tresource a = record(host, 1, cls, ttl, a_rdata);
    a.known.a.ip =
        std::uint32_t{a_rdata[0]} << 24 | std::uint32_t{a_rdata[1]} << 16 | std::uint32_t{a_rdata[2]} << 8 | a_rdata[3];
    records.push_back(a);
    tresource v6 = record(host, 28, cls, ttl, aaaa_rdata);
    std::memcpy(v6.known.aaaa.ipv6, aaaa_rdata.data(), 16);
    records.push_back(v6);
  }
  void build_ptr(std::uint32_t ttl) {
    records.clear();
    // Class 1 without the cache-flush bit: many instances share this name, and the bit would
    // declare each PTR a replacement for the others.
    tresource p = record(type, 12, 1, ttl, ptr_rdata);
    p.known.ptr.name = instance.c_str();
    records.push_back(p);
  }
};

struct Feed {
  // Held by pointer so that growth of the vector leaves each Announcement, and the pointers within
  // it, in place.
  std::vector<std::unique_ptr<Announcement>> items;
  std::unique_ptr<tmessage> msg = std::make_unique<tmessage>();

  Feed(int first, int count) {
    for (int i = 0; i < count; ++i) items.push_back(std::make_unique<Announcement>(first + i));
  }
  // Needs a build_unique or build_ptr call on the announcement first; otherwise the message
  // carries no answers. The one message is reused, with just these fields set.
  void send(pmdnsd_struct d, Announcement& a) {
    msg->header.qr = 1;
    msg->ancount = static_cast<std::uint16_t>(a.records.size());
    msg->an = a.records.data();
    engine_receive(d, msg.get(), MdnsPeer{});
  }
};

struct Engine {
  pmdnsd_struct d = engine_new(1, 1000, EngineClock{&bench_clock, nullptr});
  // The query opened below holds this member's address, so an Engine must stay where it was
  // constructed.
  std::int64_t answers = 0;
  Engine() {
    // What a browsing instance keeps open: a query of its own for one host.
    engine_query(d, "device-0.local.", 1, &on_answer, &answers);
  }
  ~Engine() { engine_free(d); }
};

constexpr int kBatch = 1000;  // announcements per timed batch

// A cache holding `names` names (half instances, half hosts).
void prefill(Engine& e, Feed& f) {
  // Each announcement adds two names, instance and host, and four records. Callers therefore pass
  // half as many items as names: 1,000 names take 500 announcements and 2,000 records.
  for (auto& a : f.items) {
    a->build_unique(0x8001, 120);
    f.send(e.d, *a);
  }
}

void BM_ReceiveNewNames(benchmark::State& state) {
  const int names = static_cast<int>(state.range(0));
  Engine e;
  // The fresh numbers start far above the cached ones, which reach 5,000 at most, so no fresh name
  // is already in the cache.
  Feed cached(1, names / 2), fresh(10'000'000, kBatch);
  prefill(e, cached);
  std::int64_t records = 0;
  for (auto _ : state) {
    for (auto& a : fresh.items) {
      a->build_unique(0x8001, 120);
      fresh.send(e.d, *a);
      records += 4;
    }
    // Goodbyes (TTL 0) for the same records, outside the timing. Without them the next iteration
    // would hear known names and measure a refresh instead.
    state.PauseTiming();
    for (auto& a : fresh.items) {
      a->build_unique(1, 0);
      fresh.send(e.d, *a);
    }
    state.ResumeTiming();
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_ReceiveRefresh(benchmark::State& state) {
  const int names = static_cast<int>(state.range(0));
  Engine e;
  Feed cached(1, names / 2);
  prefill(e, cached);
  // Rebuilt once before the loop, so only receiving is timed. Names and rdata match the prefilled
  // records; only the cache-flush bit is gone.
  for (auto& a : cached.items) a->build_unique(1, 120);
  std::int64_t records = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k) {
      cached.send(e.d, *cached.items[i]);
      // The position carries over between iterations. With 5 announcements a batch hears each 200
      // times; with 5,000 it covers a fifth of them, so five iterations make one full sweep.
      if (++i == cached.items.size()) i = 0;
      records += 4;
    }
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_ReceiveSharedPtr(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  Engine e;
  // The argument is not halved here: each instance contributes one PTR, all under the same name.
  // The 100 fresh ones keep the chain close to the requested length while timing.
  Feed cached(1, instances), fresh(10'000'000, 100);
  for (auto& a : cached.items) {
    a->build_ptr(4500);
    cached.send(e.d, *a);
  }
  std::int64_t records = 0;
  for (auto _ : state) {
    for (auto& a : fresh.items) {
      a->build_ptr(4500);
      fresh.send(e.d, *a);
      ++records;
    }
    state.PauseTiming();
    for (auto& a : fresh.items) {
      a->build_ptr(0);
      fresh.send(e.d, *a);
    }
    state.ResumeTiming();
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_NextPacket100Queries(benchmark::State& state) {
  Engine e;
  Feed cached(1, 100);
  prefill(e, cached);
  // Sized up front because each query keeps a pointer to its element; growing the vector later
  // would leave those pointers dangling.
  std::vector<std::int64_t> counts(99);  // with the engine's own query, 100 in all
  for (int i = 0; i < 99; ++i) engine_query(e.d, cached.items[i]->host.c_str(), 1, &on_answer, &counts[i]);
  auto m = std::make_unique<tmessage>();
  MdnsPeer to;
  std::int64_t packets = 0, questions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Makes every query due again. The clock does not advance by itself, so queries rescheduled by
    // the previous packet would otherwise not come due.
    for (PQuery q = e.d->qlist; q; q = q->list) {
      q->nexttry = static_cast<std::uint32_t>(g_now);
      q->tries = 0;
    }
    e.d->checkqlist = static_cast<std::uint32_t>(g_now);
    state.ResumeTiming();
    questions += engine_next_packet(e.d, m.get(), &to);
    ++packets;
  }
  state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.counters["questions/packet"] = static_cast<double>(questions) / static_cast<double>(packets ? packets : 1);
  // The size of the last packet built, not an average like the figure above it.
  state.counters["bytes/packet"] = dns_message_length(m.get());
}

void BM_AnswerQuestion100Records(benchmark::State& state) {
  // This benchmark advances the shared clock by 20 seconds; the saved value is put back at the end
  // so that later runs start from the same time.
  const std::int64_t start = g_now;
  Engine e;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("device-" + std::to_string(i) + ".local.");
    Pmdnsdr r = engine_unique(e.d, names.back().c_str(), 1, 120, nullptr, nullptr);
    const std::uint8_t address[4] = {10, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    engine_set_raw(e.d, r, address, 4);
  }
  auto m = std::make_unique<tmessage>();
  MdnsPeer to;
  // Probes and announcements done, one step a second.
  for (int s = 0; s < 20; ++s, ++g_now)
    while (engine_next_packet(e.d, m.get(), &to) > 0) {}
  auto question = std::make_unique<tmessage>();
  tquestion q{};
  // Copied as bytes, so the port is in network order in memory on any machine. A querier on port
  // 5353 is an ordinary mDNS one; other source ports mark legacy queriers, which are answered
  // differently.
  const std::uint8_t port_bytes[2] = {0x14, 0xE9};  // 5353 in network order
  MdnsPeer asker;
  asker.kind = MdnsPeer::Kind::kIPv4;
  std::memcpy(&asker.port, port_bytes, sizeof asker.port);
  std::int64_t answers = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    q = tquestion{names[i].c_str(), 1, 1};
    question->header.qr = 0;
    question->qdcount = 1;
    question->qd = &q;
    // Taking in the question and building the reply are timed together, and each round asks for
    // the next of the 100 names.
    engine_receive(e.d, question.get(), asker);
    answers += engine_next_packet(e.d, m.get(), &to);
    if (++i == names.size()) i = 0;
  }
  g_now = start;
  state.counters["answers/s"] = benchmark::Counter(static_cast<double>(answers), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReceiveNewNames)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveRefresh)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveSharedPtr)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextPacket100Queries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerQuestion100Records)->Unit(benchmark::kMicrosecond);

// Footprint of 40,000 cached answers (10,000 announcements).
void report_memory() {
  constexpr int kAnnouncements = 10'000;
  // The feed and its records are built before the first readings, so their own allocations stay
  // out of the figures.
  Feed feed(1, kAnnouncements);
  std::size_t payload = 0;
  for (auto& a : feed.items) {
    a->build_unique(0x8001, 120);
    for (const tresource& r : a->records) {
      // Text counts with its terminating zero, and an SRV target counts twice, as rdata and as
      // text. Announcement 1 gives SRV 27 + 22 + 16, TXT 27 + 17, A 16 + 4 and AAAA 16 + 16: 161
      // bytes, or 40.25 per answer.
      payload += std::strlen(r.name) + 1 + r.rdlength;
      if (r._type == 33) payload += std::strlen(r.known.srv.name) + 1;
    }
  }
  // Created ahead of the readings too, so the engine itself and its standing query are not charged
  // to the cached answers.
  Engine e;
  const std::size_t requested_before = g_allocated.load();
  const std::size_t heap_before = mallinfo2().uordblks;
  for (auto& a : feed.items) feed.send(e.d, *a);
  const double answers = 4.0 * kAnnouncements;
  // Requested bytes include blocks already released, such as outgrown tables, while the heap
  // figure below counts only what is still in use; the two can differ either way.
  const double requested = static_cast<double>(g_allocated.load() - requested_before) / answers;
  const double heap = static_cast<double>(mallinfo2().uordblks - heap_before) / answers;
  const double own = static_cast<double>(payload) / answers;
  std::printf("cached answers: %.0f; name, target and rdata: %.1f bytes each\n", answers, own);
  std::printf("allocated per cached answer: %.1f bytes (%.1f beyond name and rdata)\n", requested, requested - own);
  std::printf("heap in use per cached answer, malloc overhead included: %.1f bytes (%.1f beyond name and rdata)\n",
              heap, heap - own);
  std::printf("sizeof(tcacheentry) = %zu, sizeof(tmdnsd_struct) = %zu\n", sizeof(tcacheentry), sizeof(tmdnsd_struct));
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Runs before the benchmarks, on a heap they have not yet used. It is not a registered
  // benchmark, so a benchmark filter does not suppress it.
  quorvel::report_memory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
