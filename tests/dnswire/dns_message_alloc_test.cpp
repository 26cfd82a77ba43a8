// Parsing and building must not touch the heap: this binary counts every
// global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dnswire/dns_message_builder.h"
#include "dnswire/dns_message_parser.h"

namespace {
// Atomic because operator new may be called from any thread; relaxed order is enough for a plain
// count.
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure, so an empty request asks for one
  // byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array counts once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t al = static_cast<std::size_t>(a);
  // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at alignment 16
  // become 32.
  if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
// The replaced forms of delete must match the replaced forms of new. free takes blocks from malloc
// and aligned_alloc alike, so one body serves them all.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace quorvel {
namespace {

// Messages live in static storage so that the test itself allocates nothing
// between the two readings of the counter.
tmessage g_built;
tmessage g_parsed;

TEST(Allocation, BuildAndParseOfAFullResponseAllocateNothing) {
  static const std::uint8_t txt[] = {9, 'p', 'a', 't', 'h', '=', '/', 'i', 'p', 'p'};
  static const std::uint8_t ipv6[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const long before = g_allocations.load();
  // Three rounds cover reuse of the messages as well as their first use.
  for (int round = 0; round < 3; ++round) {
    g_built = tmessage{};
    g_built.header.qr = 1;
    dns_message_add_question(&g_built, "_ipp._tcp.local.", 12, 1);
    dns_message_add_answer(&g_built, "_ipp._tcp.local.", 12, 1, 4500, 0);
    // A dns_message_put call fills the data of the record begun by the dns_message_add_answer
    // before it, so the pairs must stay together.
    dns_message_put_name(&g_built, "Mr\\. Smith's Printer._ipp._tcp.local.");
    dns_message_add_answer(&g_built, "Mr\\. Smith's Printer._ipp._tcp.local.", 33, 0x8001, 120, 0);
    dns_message_put_srv(&g_built, 0, 0, 631, "printer.local.");
    dns_message_add_answer(&g_built, "Mr\\. Smith's Printer._ipp._tcp.local.", 16, 0x8001, 4500, 0);
    dns_message_put_raw(&g_built, txt, sizeof txt);
    dns_message_add_answer(&g_built, "printer.local.", 1, 0x8001, 120, 0);
    dns_message_put_ipv4(&g_built, 0xC0A8000A);
    dns_message_add_answer(&g_built, "printer.local.", 28, 0x8001, 120, 0);
    dns_message_put_raw(&g_built, ipv6, sizeof ipv6);
    const std::uint8_t* bytes = dns_message_packet(&g_built);
    const int length = dns_message_length(&g_built);

    g_parsed = tmessage{};
    dns_message_parse(&g_parsed, bytes, static_cast<std::size_t>(length));
  }
  // Read before the checks, which may allocate themselves.
  const long after = g_allocations.load();
  EXPECT_EQ(after - before, 0) << "parse or build allocated";
  // The five answers are PTR, SRV, TXT, A and AAAA; a build that dropped records could otherwise
  // pass by doing nothing.
  ASSERT_EQ(g_parsed.ancount, 5) << "the message parsed must be whole for the count to mean anything";
  EXPECT_STREQ(g_parsed.an[1].known.srv.name, "printer.local.");
}

// Proves that the replaced operator new is really the one in use; without this a count of zero
// above would mean nothing.
TEST(Allocation, CounterSeesAllocations) {
  const long before = g_allocations.load();
  static int* volatile kept;  // volatile: the pair may not be elided
  kept = new int(3);
  delete kept;
  EXPECT_EQ(g_allocations.load() - before, 1);
}

}  // namespace
}  // namespace quorvel
