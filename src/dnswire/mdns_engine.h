// Multicast DNS engine: continuous queries with answer callbacks, a cache of
// every answer heard, and the schedule of outgoing questions with known
// answers (RFC 6762 sections 5 and 7). A passive state machine: the owner
// feeds it parsed datagrams, asks it for the next datagram to send and for
// how long it may sleep. No threads, sockets or timers of its own; not safe
// for concurrent use (the owner serialises every call under its lock).
#pragma once

#include <cstdint>

#include "dnswire/dns_message.h"

namespace quorvel {

// Seconds and microseconds since 1970-01-01 UTC on the engine's clock.
struct timeval {
  std::int64_t tv_sec;
  std::int32_t tv_usec;
};

// The engine reads its clock only through this; tests inject their own.
struct EngineClock {
  timeval (*read)(void* context) = nullptr;  // null: the system's wall clock
  void* context = nullptr;
};

struct TSRV {
  std::uint16_t prio, weight, port;  // host order
};

// One answer, as cached and as handed to answer callbacks.
struct Tmdnsda_struct {
  const char* name;
  std::uint16_t _type;
  std::uint32_t ttl;  // absolute expiry second; 0 once expired or removed
  std::uint16_t rdlen;
  const std::uint8_t* rdata;
  std::uint32_t ip;
  std::uint8_t ipv6[16];
  const char* rdname;
  TSRV srv;
  std::uint16_t dontkill;
};
using Pmdnsda = Tmdnsda_struct*;

// AddRecord: 1 new or heard again, 0 gone. A result of -1 drops the query.
using TANSWER = std::int32_t (*)(Pmdnsda mdnsda, void* c, std::int32_t AddRecord);

struct tmdnsd_struct;
using pmdnsd_struct = tmdnsd_struct*;

pmdnsd_struct engine_new(std::int32_t cls, std::int32_t frame, EngineClock clock = {});
void engine_query(pmdnsd_struct d, const char* name, std::int32_t type, TANSWER answer, void* arg);
void engine_receive(pmdnsd_struct d, tmessage* m, std::uint32_t ip, std::uint16_t port);
std::int32_t engine_next_packet(pmdnsd_struct d, tmessage* m, std::uint32_t* ip, std::uint16_t* port);
timeval* engine_next_wakeup(pmdnsd_struct d);
void engine_shutdown(pmdnsd_struct d);
void engine_free(pmdnsd_struct d);

}  // namespace quorvel
