// Test support for the mDNS engine: an injected clock, incoming responses
// built as parsed messages, a recording answer callback, and a worker loop
// that sleeps exactly as long as the engine asks and parses every datagram.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dnswire/dns_message_builder.h"
#include "dnswire/dns_message_parser.h"
#include "dnswire/mdns_engine.h"

namespace quorvel::test {

// The nonzero origin of fake time. The harness sets and reports times as offsets from it, so a
// test writes 3 where the engine's clock reads 1700000003.
constexpr std::int64_t kT0 = 1'700'000'000;
constexpr std::uint16_t kIn = 1;
// Class IN (1) with the top bit set, which mDNS uses in a record as the cache-flush bit.
constexpr std::uint16_t kFlush = 0x8001;

struct FakeClock {
  std::int64_t sec = kT0;
  std::int32_t usec = 0;
  static timeval read(void* c) {
    auto* self = static_cast<FakeClock*>(c);
    return timeval{self->sec, self->usec};
  }
  // Hands the engine a pointer to this object, so the clock must outlive the engine and stay at
  // the same address.
  EngineClock engine_clock() { return EngineClock{&FakeClock::read, this}; }
};

// An IPv4 peer from an address and a port in network order, and back: the
// tests speak of who sent and who gets a datagram as the socket layer did.
inline MdnsPeer ipv4_peer(std::uint32_t ip_net, std::uint16_t port_net) {
  MdnsPeer p;
  p.kind = MdnsPeer::Kind::kIPv4;
  std::memcpy(p.address.data(), &ip_net, sizeof ip_net);
  p.port = port_net;
  return p;
}
// The group as 224.0.0.251:5353 (network order).
inline void peer_ip_port(const MdnsPeer& p, std::uint32_t* ip_net, std::uint16_t* port_net) {
  // Both constants are spelled byte by byte in wire order and copied with memcpy, so the results
  // are in network order on any host. 0x14 0xE9 is 5353.
  static constexpr std::uint8_t kGroup[4] = {224, 0, 0, 251};
  static constexpr std::uint8_t kPort[2] = {0x14, 0xE9};
  if (p.kind == MdnsPeer::Kind::kGroup) {
    std::memcpy(ip_net, kGroup, sizeof kGroup);
    std::memcpy(port_net, kPort, sizeof kPort);
    return;
  }
  std::memcpy(ip_net, p.address.data(), sizeof *ip_net);
  *port_net = p.port;
}

// Uncompressed wire form of a name in text form ("a.b." -> 1a1b0).
inline std::vector<std::uint8_t> wire_name(const std::string& text) {
  // "host.local." becomes 4 host 5 local 0, and empty text becomes the root name, a single 0.
  // Labels must be at most 63 bytes long, and backslash escapes are copied as they stand rather
  // than decoded.
  std::vector<std::uint8_t> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t dot = text.find('.', start);
    // The final dot is optional: without one the last label runs to the end of the text, so "a.b"
    // and "a.b." give the same bytes.
    const std::size_t end = dot == std::string::npos ? text.size() : dot;
    out.push_back(static_cast<std::uint8_t>(end - start));
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
               text.begin() + static_cast<std::ptrdiff_t>(end));
    start = end + 1;
  }
  out.push_back(0);
  return out;
}

// One incoming record, as the codec would hand it to the engine.
struct Rec {
  // A record carries its data twice, as raw wire bytes in rdata and as decoded fields. The
  // builders below fill both from the same arguments, and a test that changes one must change the
  // other.
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t cls = kIn;
  std::uint32_t ttl = 120;
  std::vector<std::uint8_t> rdata;
  std::string target;
  // Host order: 0x0A000005 is 10.0.0.5.
  std::uint32_t ip = 0;
  std::array<std::uint8_t, 16> v6{};
  std::uint16_t prio = 0, weight = 0, port = 0;
};

inline Rec head(std::string name, std::uint16_t type, std::uint16_t cls, std::uint32_t ttl) {
  Rec r;
  r.name = std::move(name);
  r.type = type;
  r.cls = cls;
  r.ttl = ttl;
  return r;
}

inline Rec ptr(std::string name, std::string target, std::uint32_t ttl = 120, std::uint16_t cls = kIn) {
  Rec r = head(std::move(name), 12, cls, ttl);
  // Must come before the move on the next line, which leaves the parameter without a dependable
  // value.
  r.rdata = wire_name(target);
  r.target = std::move(target);
  return r;
}
inline Rec a(std::string name, std::uint32_t ip, std::uint32_t ttl = 120, std::uint16_t cls = kIn) {
  Rec r = head(std::move(name), 1, cls, ttl);
  // Most significant byte first, as on the wire: 0x0A000005 gives 10, 0, 0, 5.
  r.rdata = {static_cast<std::uint8_t>(ip >> 24), static_cast<std::uint8_t>(ip >> 16),
             static_cast<std::uint8_t>(ip >> 8), static_cast<std::uint8_t>(ip)};
  r.ip = ip;
  return r;
}
inline Rec aaaa(std::string name, std::uint8_t last, std::uint32_t ttl = 120, std::uint16_t cls = kIn) {
  Rec r = head(std::move(name), 28, cls, ttl);
  // Assigning two values zeroes the other fourteen, so with the last byte set below the address is
  // fe80::last.
  r.v6 = {0xfe, 0x80};
  r.v6[15] = last;
  r.rdata.assign(r.v6.begin(), r.v6.end());
  return r;
}
inline Rec srv(std::string name, std::string target, std::uint16_t port, std::uint32_t ttl = 120,
               std::uint16_t cls = kIn) {
  Rec r = head(std::move(name), 33, cls, ttl);
  // Priority and weight stay 0, then comes the port with its high byte first: 631 is 0x0277,
  // giving 0x02, 0x77. The uncompressed target follows.
  r.rdata = {0, 0, 0, 0, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  const auto w = wire_name(target);
  r.rdata.insert(r.rdata.end(), w.begin(), w.end());
  r.target = std::move(target);
  r.port = port;
  return r;
}
inline Rec txt(std::string name, std::string text, std::uint32_t ttl = 120, std::uint16_t cls = kIn) {
  Rec r = head(std::move(name), 16, cls, ttl);
  // The text becomes one character-string behind a single length byte, so it must not exceed 255
  // bytes. Empty text gives one zero byte.
  r.rdata.push_back(static_cast<std::uint8_t>(text.size()));
  r.rdata.insert(r.rdata.end(), text.begin(), text.end());
  return r;
}

// A parsed response whose answer section holds the given records.
class Response {
 public:
  // The message holds bare pointers into the vectors of this object, so it may be used only while
  // the Response lives. The records are moved into the members first, and fill then takes
  // addresses inside them.
  explicit Response(std::vector<Rec> answers, std::vector<Rec> additional = {})
      : recs_(std::move(answers)), extra_(std::move(additional)), msg_(std::make_unique<tmessage>()) {
    std::memset(static_cast<void*>(msg_.get()), 0, sizeof(tmessage));
    msg_->header.qr = 1;
    msg_->header.aa = 1;
    fill(recs_, an_);
    fill(extra_, ar_);
    msg_->ancount = static_cast<std::uint16_t>(an_.size());
    // Taken only after fill has finished, because each push_back may move the array.
    msg_->an = an_.empty() ? nullptr : an_.data();
    msg_->arcount = static_cast<std::uint16_t>(ar_.size());
    msg_->ar = ar_.empty() ? nullptr : ar_.data();
  }
  tmessage* msg() { return msg_.get(); }

 private:
  static void fill(std::vector<Rec>& recs, std::vector<tresource>& out) {
    // Works on the member records by reference. A copy would leave name, target and rdata pointing
    // at freed memory.
    for (Rec& r : recs) {
      tresource t{};
      t.name = r.name.c_str();
      t._type = r.type;
      t._class = r.cls;
      t.ttl = r.ttl;
      t.rdlength = static_cast<std::uint16_t>(r.rdata.size());
      t.rdata = r.rdata.empty() ? nullptr : r.rdata.data();
      // Sets the decoded form for A (1), AAAA (28), the types holding a single name (NS 2, CNAME
      // 5, PTR 12) and SRV (33). Other types, TXT among them, carry only their raw rdata.
      switch (r.type) {
        case 1: t.known.a.ip = r.ip; break;
        case 28: std::memcpy(t.known.aaaa.ipv6, r.v6.data(), 16); break;
        case 2:
        case 5:
        case 12: t.known.ptr.name = r.target.c_str(); break;
        case 33: t.known.srv = tsrv{r.prio, r.weight, r.port, r.target.c_str()}; break;
        default: break;
      }
      out.push_back(t);
    }
  }
  std::vector<Rec> recs_, extra_;
  std::vector<tresource> an_, ar_;
  std::unique_ptr<tmessage> msg_;
};

struct Event {
  std::int64_t at;  // seconds after kT0
  std::string name;
  std::uint16_t type;
  std::uint32_t ttl;
  std::int32_t add;
  std::string rdname;
  std::uint32_t ip;
};

// Records every answer; `on_event` may act inside the callback and choose its result.
struct Listener {
  // Must be set before the first answer arrives, since each event is stamped from it.
  FakeClock* clock = nullptr;
  std::vector<Event> events;
  std::function<std::int32_t(Listener&, const Event&)> on_event;

  static std::int32_t answer(Pmdnsda rr, void* c, std::int32_t add) {
    auto* self = static_cast<Listener*>(c);
    // Recorded before the hook runs, so on_event already finds its own event in the list. A null
    // rdname is stored as an empty string.
    self->events.push_back(
        Event{self->clock->sec - kT0, rr->name, rr->_type, rr->ttl, add, rr->rdname ? rr->rdname : "", rr->ip});
    return self->on_event ? self->on_event(*self, self->events.back()) : 0;
  }
};

struct Question {
  std::string name;
  std::uint16_t type, cls;
};
struct Answer {
  std::string name;
  std::uint16_t type, cls;
  std::uint32_t ttl;
  std::vector<std::uint8_t> rdata;
};
struct Datagram {
  std::int64_t at;
  int count;  // engine_next_packet's result
  int length;
  int qdcount;  // as the header on the wire says
  std::uint32_t ip;
  std::uint16_t port;
  std::uint16_t qr, aa;
  std::vector<Question> questions;
  std::vector<Answer> answers;
  // Stands last with a default so that the positional initializer in read_back, which ends at
  // answers, stays valid.
  std::uint16_t tc = 0;
};

// Parses what the engine built, as a peer on the wire would see it.
inline Datagram read_back(tmessage* built, std::int64_t at, int count, std::uint32_t ip, std::uint16_t port) {
  Datagram g{at, count, dns_message_length(built), 0, ip, port, 0, 0, {}, {}};
  std::vector<std::uint8_t> bytes(dns_message_packet(built), dns_message_packet(built) + g.length);
  // QDCOUNT is bytes 4 and 5 of the DNS header, high byte first. It is read straight from the
  // bytes, so a test can compare it with the questions the parser found; -1 marks a packet too
  // short to hold it.
  g.qdcount = bytes.size() >= 6 ? bytes[4] << 8 | bytes[5] : -1;
  auto parsed = std::make_unique<tmessage>();
  std::memset(static_cast<void*>(parsed.get()), 0, sizeof(tmessage));
  dns_message_parse(parsed.get(), bytes.data(), bytes.size());
  g.qr = parsed->header.qr;
  g.aa = parsed->header.aa;
  g.tc = parsed->header.tc;
  for (int i = 0; i < parsed->qdcount; ++i)
    g.questions.push_back({parsed->qd[i].name, parsed->qd[i]._type, parsed->qd[i]._class});
  for (int i = 0; i < parsed->ancount; ++i) {
    const tresource& r = parsed->an[i];
    // The name and data are copied into owned storage because the parsed message is freed on
    // return.
    g.answers.push_back({r.name, r._type, r._class, r.ttl, std::vector<std::uint8_t>(r.rdata, r.rdata + r.rdlength)});
  }
  return g;
}

struct EngineDeleter {
  void operator()(tmdnsd_struct* d) const { engine_free(d); }
};
using EnginePtr = std::unique_ptr<tmdnsd_struct, EngineDeleter>;

class EngineHarness {
 public:
  // The engine keeps the address of clock_, so a harness must not be moved once built.
  explicit EngineHarness(std::int32_t frame = 1000) : engine_(engine_new(1, frame, clock_.engine_clock())) {}

  pmdnsd_struct d() { return engine_.get(); }
  FakeClock& clock() { return clock_; }
  std::int64_t now() const { return clock_.sec - kT0; }
  // Sets an absolute time after kT0 and sends nothing; it does not advance by that amount.
  void at(std::int64_t sec, std::int32_t usec = 0) {
    clock_.sec = kT0 + sec;
    clock_.usec = usec;
  }

  Listener& listen(const std::string& name, std::int32_t type) {
    // Each listener has its own allocation, so the pointer given to the engine and the reference
    // returned here survive growth of the vector. Its clock is set before the query is registered.
    listeners_.push_back(std::make_unique<Listener>());
    listeners_.back()->clock = &clock_;
    engine_query(d(), name.c_str(), type, &Listener::answer, listeners_.back().get());
    return *listeners_.back();
  }
  // 0xE914 is port 5353 (0x14E9) with its bytes swapped, which is network order on a little-endian
  // host.
  void receive(Response&& r) { engine_receive(d(), r.msg(), ipv4_peer(0x0A000002, 0xE914)); }
  // The temporary Response lives until the whole call ends, so the engine can read its pointers
  // throughout.
  void receive(std::vector<Rec> recs) { receive(Response(std::move(recs))); }
  // From another host: `ip` in host order, port 5353.
  void receive_from(std::uint32_t ip, std::vector<Rec> recs) {
    Response r(std::move(recs));
    // Reverses the four bytes: 0x0A000002 becomes 0x0200000A, which a little-endian host stores as
    // 10, 0, 0, 2.
    const std::uint32_t net = (ip >> 24) | (ip >> 8 & 0xFF00) | (ip << 8 & 0xFF0000) | (ip << 24);
    engine_receive(d(), r.msg(), ipv4_peer(net, 0xE914));
  }

  // The worker's send step: datagrams until the engine reports nothing more.
  std::vector<Datagram> send_all() {
    std::vector<Datagram> out;
    // Turns an engine that never reports 0 into a test failure instead of a hang. One send step
    // can therefore yield at most 99 datagrams.
    for (int guard = 0; guard < 100; ++guard) {
      std::uint32_t ip = 0;
      std::uint16_t port = 0;
      MdnsPeer to;
      const int n = engine_next_packet(d(), msg_.get(), &to);
      if (n == 0) return out;
      peer_ip_port(to, &ip, &port);
      // Each datagram is read back before the next call, because every round builds into the same
      // msg_.
      out.push_back(read_back(msg_.get(), now(), n, ip, port));
    }
    ADD_FAILURE() << "engine_next_packet never ran dry";
    return out;
  }

  // The worker loop: ask how long to sleep, sleep that long on the fake
  // clock, send what is due, until `until` (seconds after kT0) is reached.
  void run_until(std::int64_t until) {
    int zero_waits = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      const timeval w = *engine_next_wakeup(d());
      if (w.tv_sec == 0 && w.tv_usec == 0) {
        // The clock stands still on a zero wait, so the 21st in a row means that sending does not
        // settle what the engine wants done.
        if (++zero_waits > 20) {
          ADD_FAILURE() << "engine keeps asking to run at once at second " << now();
          return;
        }
        auto sent = send_all();
        // Only this loop adds to sent_. Datagrams from a direct call of send_all go to its caller
        // alone and do not show up in sent, asked or sent_at.
        sent_.insert(sent_.end(), sent.begin(), sent.end());
        continue;
      }
      zero_waits = 0;
      // Adding in microseconds carries across the second: 1.5 s plus a wait of 0.75 s is 2250000,
      // set below as second 2 and 250000 microseconds.
      const std::int64_t us = (clock_.sec - kT0) * 1000000 + clock_.usec + w.tv_sec * 1000000 + w.tv_usec;
      // Work due exactly at `until` is still done, as only a later wakeup stops the loop. `until`
      // must not lie before the present time, or the clock would be set back.
      if (us > until * 1000000) {
        at(until);
        return;
      }
      at(us / 1000000, static_cast<std::int32_t>(us % 1000000));
    }
    ADD_FAILURE() << "worker loop did not reach second " << until;
  }

  const std::vector<Datagram>& sent() const { return sent_; }
  // Seconds (after kT0) at which a question for `name` went out.
  std::vector<std::int64_t> asked(const std::string& name) const {
    // Holds one entry per matching question, in sending order and in whole seconds. Names are
    // compared exactly, including case and final dot.
    std::vector<std::int64_t> out;
    for (const Datagram& g : sent_)
      for (const Question& q : g.questions)
        if (q.name == name) out.push_back(g.at);
    return out;
  }
  std::vector<Datagram> sent_at(std::int64_t sec) const {
    std::vector<Datagram> out;
    for (const Datagram& g : sent_)
      if (g.at == sec) out.push_back(g);
    return out;
  }

  // Entries cached under `name`, by walking its bucket.
  int cached(const std::string& name) {
    int n = 0;
    // Different names can share a bucket, so each entry's name is compared as well.
    for (tcacheentry* e = d()->cache[engine_hash(name.c_str()) % kCacheBuckets].get(); e; e = e->next.get())
      if (name == e->rr.name) ++n;
    return n;
  }

 private:
  // Declared before engine_, so it is constructed before the engine that reads it and destroyed
  // after it.
  FakeClock clock_;
  EnginePtr engine_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::unique_ptr<tmessage> msg_ = std::make_unique<tmessage>();
  std::vector<Datagram> sent_;
};

}  // namespace quorvel::test
