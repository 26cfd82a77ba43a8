// Test support for the engine's published records: incoming messages made
// with the codec and parsed back as a peer's datagram would be, a worker loop
// on the injected clock to the microsecond, every sent datagram read back with
// its authority section, and a recording result callback.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dnswire/dns_message_builder.h"
#include "dnswire/dns_message_parser.h"
#include "dnswire/mdns_engine.h"
#include "dnswire/mdns_publish.h"
#include "mdns_engine_test_support.h"

namespace quorvel::test {

constexpr std::int64_t kSec = 1'000'000;  // microseconds

// Address and port in network order, as the socket layer gives them.
inline std::uint32_t net_ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t ip;
  std::memcpy(&ip, bytes, sizeof ip);
  return ip;
}
inline std::uint16_t net_port(std::uint16_t port) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  std::uint16_t out;
  std::memcpy(&out, bytes, sizeof out);
  return out;
}

// One record as a peer reads it off the wire.
struct Rr {
  std::string name;
  std::uint16_t type = 0, cls = 0;
  std::uint32_t ttl = 0;
  std::string data;  // target (and :port for SRV), or the rdata bytes in hex
};

inline std::string describe_data(const tresource& r) {
  std::ostringstream s;
  switch (r._type) {
    case 2:
    case 5:
    case 12: s << r.known.ptr.name; break;
    case 33: s << r.known.srv.name << ':' << r.known.srv.port; break;
    default:
      for (int i = 0; i < r.rdlength; ++i) s << (i ? " " : "") << static_cast<int>(r.rdata[i]);
  }
  return s.str();
}

inline std::string describe(const Rr& r) {
  std::ostringstream s;
  s << r.name << " type " << r.type << " class " << r.cls << " ttl " << r.ttl << " [" << r.data << "]";
  return s.str();
}
inline std::vector<std::string> describe(const std::vector<Rr>& rrs) {
  std::vector<std::string> out;
  for (const Rr& r : rrs) out.push_back(describe(r));
  return out;
}

// The data a record read back should carry, as describe_data writes it.
inline Rr rr(std::string name, std::uint16_t type, std::uint16_t cls, std::uint32_t ttl, std::string data) {
  return Rr{std::move(name), type, cls, ttl, std::move(data)};
}

struct Sent {
  std::int64_t us;  // after kT0
  std::uint32_t ip;
  std::uint16_t port;
  std::uint16_t id, qr, aa;
  std::vector<Question> questions;
  std::vector<Rr> answers, authority;
  std::vector<std::uint8_t> bytes;
};

inline std::vector<Rr> read_section(const tresource* recs, int count) {
  std::vector<Rr> out;
  for (int i = 0; i < count; ++i)
    out.push_back(Rr{recs[i].name, recs[i]._type, recs[i]._class, recs[i].ttl, describe_data(recs[i])});
  return out;
}

// A datagram parsed into a fresh message, as engine_receive gets it.
struct Parsed {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<tmessage> msg = std::make_unique<tmessage>();
  explicit Parsed(std::vector<std::uint8_t> b) : bytes(std::move(b)) {
    std::memset(static_cast<void*>(msg.get()), 0, sizeof(tmessage));
    EXPECT_EQ(dns_message_parse(msg.get(), bytes.data(), bytes.size()), ParseResult::kWhole);
  }
};

inline Sent read_sent(tmessage* built, std::int64_t us, std::uint32_t ip, std::uint16_t port) {
  const std::uint8_t* p = dns_message_packet(built);
  Parsed back(std::vector<std::uint8_t>(p, p + dns_message_length(built)));
  const tmessage& m = *back.msg;
  Sent s{us, ip, port, m.id, m.header.qr, m.header.aa, {}, {}, {}, back.bytes};
  for (int i = 0; i < m.qdcount; ++i) s.questions.push_back({m.qd[i].name, m.qd[i]._type, m.qd[i]._class});
  s.answers = read_section(m.an, m.ancount);
  s.authority = read_section(m.ns, m.nscount);
  return s;
}

// A message from a peer, written with the codec and parsed back.
struct Incoming {
  bool response = false;
  bool truncated = false;  // TC: more known answers follow
  std::uint16_t id = 0;
  std::uint16_t opcode = 0;
  std::vector<Question> questions;
  std::vector<Rec> answers;
  std::vector<Rec> authority;
  std::vector<Rec> additional;  // not together with authority

  Parsed parse() const {
    auto b = std::make_unique<tmessage>();
    std::memset(static_cast<void*>(b.get()), 0, sizeof(tmessage));
    b->id = id;
    b->header.qr = response;
    b->header.aa = response;
    b->header.opcode = opcode;
    b->header.tc = truncated;
    for (const Question& q : questions) dns_message_add_question(b.get(), q.name.c_str(), q.type, q.cls);
    for (const Rec& r : answers) {
      dns_message_add_answer(b.get(), r.name.c_str(), r.type, r.cls, r.ttl, 0);
      dns_message_put_raw(b.get(), r.rdata.data(), static_cast<std::uint16_t>(r.rdata.size()));
    }
    for (const Rec& r : authority.empty() ? additional : authority) {
      dns_message_add_authority(b.get(), r.name.c_str(), r.type, r.cls, r.ttl);
      dns_message_put_raw(b.get(), r.rdata.data(), static_cast<std::uint16_t>(r.rdata.size()));
    }
    const std::uint8_t* p = dns_message_packet(b.get());
    std::vector<std::uint8_t> bytes(p, p + dns_message_length(b.get()));
    if (!additional.empty()) {  // the same records, counted as the additional section
      std::swap(bytes[8], bytes[10]);
      std::swap(bytes[9], bytes[11]);
    }
    return Parsed(std::move(bytes));
  }
};

struct Result {
  std::int64_t us;
  std::int32_t res;
  std::string name;
  std::int32_t type;
};

// Which askers count as on-link: one address, when `yes`.
struct OnLink {
  std::uint32_t ip = 0;
  bool yes = false;
  static bool check(void* c, const MdnsPeer& asker) {
    auto* self = static_cast<OnLink*>(c);
    return self->yes && asker == ipv4_peer(self->ip, asker.port);
  }
};

class Publisher {
 public:
  explicit Publisher(std::int32_t frame = 1000) : engine_(engine_new(1, frame, clock_.engine_clock())) {
    engine_set_on_link(d(), EngineOnLink{&OnLink::check, &on_link_});
  }

  pmdnsd_struct d() { return engine_.get(); }
  OnLink& on_link() { return on_link_; }
  std::int64_t now_us() const { return (clock_.sec - kT0) * kSec + clock_.usec; }
  void at_us(std::int64_t us) {
    clock_.sec = kT0 + us / kSec;
    clock_.usec = static_cast<std::int32_t>(us % kSec);
  }

  static void result(std::int32_t res, const char* name, std::int32_t type, void* arg) {
    auto* self = static_cast<Publisher*>(arg);
    self->results_.push_back(Result{self->now_us(), res, name, type});
  }
  const std::vector<Result>& results() const { return results_; }

  Pmdnsdr shared_ptr(const char* name, const char* target, std::uint16_t dontkill = 0) {
    Pmdnsdr r = engine_shared(d(), name, 12, 120, dontkill);
    EXPECT_NE(r, nullptr);
    EXPECT_TRUE(engine_set_host(d(), r, target));
    return r;
  }
  Pmdnsdr unique_srv(const char* name, const char* host, std::uint16_t port) {
    Pmdnsdr r = engine_unique(d(), name, 33, 120, &Publisher::result, this);
    EXPECT_NE(r, nullptr);
    EXPECT_TRUE(engine_set_srv(d(), r, 0, 0, port, host));
    return r;
  }
  Pmdnsdr unique_txt(const char* name, const std::string& text) {
    Pmdnsdr r = engine_unique(d(), name, 16, 120, &Publisher::result, this);
    EXPECT_NE(r, nullptr);
    std::vector<std::uint8_t> data{static_cast<std::uint8_t>(text.size())};
    data.insert(data.end(), text.begin(), text.end());
    EXPECT_TRUE(engine_set_raw(d(), r, data.data(), static_cast<std::int32_t>(data.size())));
    return r;
  }
  Pmdnsdr unique_a(const char* name, std::vector<std::uint8_t> address) {
    Pmdnsdr r = engine_unique(d(), name, 1, 120, &Publisher::result, this);
    EXPECT_NE(r, nullptr);
    EXPECT_TRUE(engine_set_raw(d(), r, address.data(), static_cast<std::int32_t>(address.size())));
    return r;
  }

  void receive(const Incoming& in, std::uint32_t ip, std::uint16_t port_host_order) {
    Parsed p = in.parse();
    engine_receive(d(), p.msg.get(), ipv4_peer(ip, net_port(port_host_order)));
  }
  void receive_bytes(const std::vector<std::uint8_t>& bytes, std::uint32_t ip) {
    Parsed p(bytes);
    engine_receive(d(), p.msg.get(), ipv4_peer(ip, net_port(5353)));
  }

  // The worker's send step: datagrams until the engine reports nothing more.
  std::vector<Sent> send_all() {
    std::vector<Sent> out;
    for (int guard = 0; guard < 1000; ++guard) {
      std::uint32_t ip = 0;
      std::uint16_t port = 0;
      MdnsPeer to;
      if (engine_next_packet(d(), msg_.get(), &to) == 0) break;
      peer_ip_port(to, &ip, &port);
      out.push_back(read_sent(msg_.get(), now_us(), ip, port));
    }
    sent_.insert(sent_.end(), out.begin(), out.end());
    return out;
  }

  // The worker loop: sleep as long as the engine asks, send what is due.
  void run_until_us(std::int64_t until) {
    int zero_waits = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      const timeval w = *engine_next_wakeup(d());
      if (w.tv_sec == 0 && w.tv_usec == 0) {
        if (++zero_waits > 50) {
          ADD_FAILURE() << "engine keeps asking to run at once at " << now_us() << " us";
          return;
        }
        send_all();
        continue;
      }
      zero_waits = 0;
      const std::int64_t next = now_us() + w.tv_sec * kSec + w.tv_usec;
      if (next > until) {
        at_us(until);
        return;
      }
      at_us(next);
    }
    ADD_FAILURE() << "worker loop did not reach " << until << " us";
  }

  const std::vector<Sent>& sent() const { return sent_; }
  std::vector<Sent> sent_from(std::int64_t us) const {
    std::vector<Sent> out;
    for (const Sent& s : sent_)
      if (s.us >= us) out.push_back(s);
    return out;
  }
  // Times at which a datagram carried `name` as an answer.
  std::vector<std::int64_t> answered(const std::string& name) const {
    std::vector<std::int64_t> out;
    for (const Sent& s : sent_)
      for (const Rr& r : s.answers)
        if (r.name == name) out.push_back(s.us);
    return out;
  }

 private:
  FakeClock clock_;
  OnLink on_link_;
  EnginePtr engine_;
  std::vector<Result> results_;
  std::unique_ptr<tmessage> msg_ = std::make_unique<tmessage>();
  std::vector<Sent> sent_;
};

}  // namespace quorvel::test
