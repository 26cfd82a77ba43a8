// The state of one multicast DNS engine: its clock, its continuous queries,
// the cache of answers heard, the records it publishes and the replies it
// owes. The engine's files share these types; owners use mdns_engine.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dnswire/dns_message.h"

namespace quorvel {

// The far end of a datagram: who sent it, or where it goes. The address and
// the port in network order, as the socket layer gives them.
struct MdnsPeer {
  enum class Kind : std::uint8_t {
    kGroup,  // the mDNS group, on every address family the link uses
    kIPv4,   // address in the first four bytes
    kIPv6,
  };
  Kind kind = Kind::kGroup;
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const MdnsPeer&) const = default;
};

// Seconds and microseconds since 1970-01-01 UTC on the engine's clock.
struct timeval {
  std::int64_t tv_sec;
  std::int32_t tv_usec;
};

// The engine reads its clock only through this; tests inject their own.
struct EngineClock {
  timeval (*read)(void* context) = nullptr;  // required: engine_new makes no engine without it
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
// A callback may call engine_query (to start, change or drop any query) but
// never engine_receive, engine_next_packet or engine_free of its own engine.
using TANSWER = std::int32_t (*)(Pmdnsda mdnsda, void* c, std::int32_t AddRecord);

constexpr int kCacheBuckets = 1009;
// Records the cache holds at most: a busy campus network shows a few
// thousand, and a host that announces without end must not grow the
// process's memory without end.
constexpr std::size_t kMaxCachedRecords = 10000;
constexpr int kQueryBuckets = 108;
constexpr int kPublishedBuckets = 108;
constexpr int kNameFilterWords = 4;  // 256 bits per cache bucket

// One continuous query. Owned by its bucket chain (`next`); `list` threads
// every query, most recently created first, without owning.
struct TQUERY;
using PQuery = TQUERY*;
struct TQUERY {
  std::string name;
  std::int32_t _type = 0;
  std::uint32_t nexttry = 0;  // absolute second; 0 while idle
  // Microsecond within `nexttry` at which it falls due: a question goes out
  // whole seconds after the one before, not at the next second boundary,
  // which may be a moment away (RFC 6762 section 5.2).
  std::int32_t nexttry_usec = 0;
  std::int32_t tries = 0;  // transmissions in the current cycle, 0..3
  TANSWER Answer = nullptr;
  void* arg = nullptr;
  std::unique_ptr<TQUERY> next;
  PQuery list = nullptr;
  std::int32_t answered_cached = 0;
  std::uint32_t hash = 0;
  bool asked = false;         // a question went into the datagram being built
  bool dropped = false;       // unlinked; kept alive until the engine call returns
  bool asked_before = false;  // a question of it has gone out
  // When its last question went out: a refresh asks no sooner than a second
  // after it (RFC 6762 section 5.2).
  std::uint32_t asked_at = 0;
  std::int32_t asked_at_usec = 0;
  // RFC 6762 section 5.2: the query keeps asking at gaps that double, up to
  // an hour; the next such question and the gap after it.
  std::uint32_t continue_at = 0;
  std::int32_t continue_usec = 0;
  std::uint32_t backoff = 0;
  // The question due is a refresh of cached answers, not one of the
  // doubling gaps, whose gap it leaves as it is.
  bool refreshing = false;
};

// One cached answer. `rr`'s texts and rdata point into `store`.
// The chain link and hash lead, so that a walk past other names reads one cache line.
struct tcacheentry {
  std::unique_ptr<tcacheentry> next;
  std::uint32_t hash = 0;
  Tmdnsda_struct rr{};
  PQuery q = nullptr;
  std::unique_ptr<char[]> store;
  std::int64_t heard_us = 0;  // engine clock, microseconds: when last heard
  MdnsPeer sender;            // who sent it last; the port left out
  // A PTR whose target was heard of while it was cached: the SRV of the
  // instance it names, or an instance of the type it names. A full cache
  // lets pointers to nothing go before the records of a real service.
  bool target_heard = false;
};

// A record the engine publishes itself (mdns_publish.h). Owned by its
// `_published` bucket chain (`next`); `list` threads the one work list it is
// on without owning. `rr`'s texts and rdata point into the record's own
// strings, so a record never moves once created.
struct tmdnsdr_struct;
using Pmdnsdr = tmdnsdr_struct*;
// res 1: a unique record passed its probes; 0: another host holds different
// data for its name and type.
using tpubresult = void (*)(std::int32_t res, const char* name, std::int32_t _type, void* arg);
enum class PublishList : std::uint8_t { kNone, kProbing, kNow, kPause, kPublish };
struct tmdnsdr_struct {
  Tmdnsda_struct rr{};      // rr.ttl: the TTL sent, in seconds; 0 once it says goodbye
  std::uint8_t unique = 0;  // 0 shared; 1 before the first probe .. 4 after the third; 5 probed
  std::int32_t tries = 0;   // announcements since its data was last set
  tpubresult pubresult = nullptr;
  void* arg = nullptr;
  std::unique_ptr<tmdnsdr_struct> next;
  Pmdnsdr list = nullptr;
  PublishList on = PublishList::kNone;  // the list that `list` belongs to
  std::uint32_t hash = 0;
  std::uint32_t round = 0;  // announcement round it last went out in
  bool data_set = false;
  bool sent = false;       // went out on the group: it owes a goodbye
  bool withdrawn = false;  // its owner let it go; only its goodbye is left to send
  // Lost a simultaneous-probe tie-break while probing (RFC 6762 section 8.2):
  // it waits and probes again, and gives the name up if it loses once more.
  bool lost_tie_break = false;
  std::string name_text, rdname_text;
  std::vector<std::uint8_t> rdata_bytes;

  tmdnsdr_struct() = default;
  tmdnsdr_struct(const tmdnsdr_struct&) = delete;
  tmdnsdr_struct& operator=(const tmdnsdr_struct&) = delete;
  // Unlinks the rest of the chain one by one rather than recursively.
  ~tmdnsdr_struct() {
    while (next) next = std::move(next->next);
  }
};
// One pending unicast reply. Owned by the `uanswers` chain.
struct tunicast;
using PUnicast = tunicast*;
struct tunicast {
  std::int32_t id = 0;      // of the question message
  MdnsPeer to;              // the asker, as received
  std::uint16_t qtype = 0;  // the question's type, echoed
  Pmdnsdr r = nullptr;
  std::unique_ptr<tunicast> next;

  tunicast() = default;
  tunicast(const tunicast&) = delete;
  tunicast& operator=(const tunicast&) = delete;
  ~tunicast() {
    while (next) next = std::move(next->next);
  }
};

// A known answer waiting for the next datagram of its question's list (RFC
// 6762 section 7.2): a copy, as the cache may change before it goes.
struct tknownanswer {
  std::string owner;  // the query's name
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;  // seconds left when its question went out
  std::string target;     // NS, CNAME, PTR and SRV: the name in the data, written compressed
  TSRV srv{};
  std::vector<std::uint8_t> rdata;  // other types: the data as heard
};

// Whether an asker is on a network directly attached to the link the engine
// serves. Only such askers get unicast replies; without a check nobody does.
struct EngineOnLink {
  bool (*check)(void* context, const MdnsPeer& asker) = nullptr;
  void* context = nullptr;
};

// Whether this host publishes a record of that name, type and data on another
// link. Two links of one host may reach the same network, where the host
// hears its own records; they are no conflict.
struct EngineHostRecords {
  bool (*holds)(void* context, const tresource& r) = nullptr;
  void* context = nullptr;
};

struct tmdnsd_struct {
  std::uint8_t shutdown = 0;
  std::uint32_t expireall = 0;       // absolute second after which the full sweep runs
  std::uint32_t checkqlist = 0;      // absolute second of the next look at the queries; 0: none
  std::int32_t checkqlist_usec = 0;  // microsecond within `checkqlist`
  timeval now{};
  timeval sleep{};
  timeval pause{}, probe{}, publish{};
  std::int32_t _class = 0;
  std::int32_t frame = 0;
  std::unique_ptr<tcacheentry> cache[kCacheBuckets];
  std::unique_ptr<tmdnsdr_struct> _published[kPublishedBuckets];
  Pmdnsdr probing = nullptr, a_now = nullptr, a_pause = nullptr, a_publish = nullptr;
  std::unique_ptr<tunicast> uanswers;
  std::unique_ptr<TQUERY> queries[kQueryBuckets];
  PQuery qlist = nullptr;

  // Per bucket, no later than its earliest expiry (0: look), so that a bucket
  // with nothing expired is not walked.
  std::uint32_t cache_soonest[kCacheBuckets] = {};
  // Per bucket, two bits for each name and type cached in it (never fewer,
  // sometimes more after removals), so that a look-up for a name and type
  // that is not cached walks nothing.
  std::uint64_t cache_names[kCacheBuckets][kNameFilterWords] = {};
  EngineClock clock;
  EngineOnLink on_link;
  EngineHostRecords host_records;
  std::size_t unicast_count = 0;                // entries in `uanswers`
  std::uint32_t publish_round = 1;              // the announcement round under way
  std::size_t cache_count = 0;                  // entries in `cache`
  std::size_t cache_limit = kMaxCachedRecords;  // tests lower it
  // RFC 6762 section 5.4: a query's very first question asks for a unicast
  // response, which a responder may send at once instead of after the 20 to
  // 120 ms that multicast answers wait. Off unless the owner turns it on.
  bool unicast_first = false;
  // Records said goodbye to, removed a second later (RFC 6762 section
  // 10.1): the second at which, and the cache bucket.
  std::vector<std::pair<std::uint32_t, int>> goodbye_removals;
  // RFC 6762 section 8.1: when the last conflicts came, at most the number
  // that starts the probe back-off, oldest first; one per message.
  std::vector<timeval> conflicts;
  std::uint64_t received = 0;          // messages taken in so far
  std::uint64_t conflict_message = 0;  // the last of them that conflicted
  bool probe_back_off = false;         // until ten seconds pass with no conflict
  // Known answers of the last question datagram that did not fit it; they go
  // out next, before anything else.
  std::deque<tknownanswer> known_answers;
  int depth = 0;                                 // nesting of engine calls (callbacks may call engine_query)
  std::vector<std::unique_ptr<TQUERY>> dropped;  // freed when the outermost call returns

  tmdnsd_struct() = default;
  tmdnsd_struct(const tmdnsd_struct&) = delete;
  tmdnsd_struct& operator=(const tmdnsd_struct&) = delete;
  ~tmdnsd_struct();
};
using pmdnsd_struct = tmdnsd_struct*;

}  // namespace quorvel
