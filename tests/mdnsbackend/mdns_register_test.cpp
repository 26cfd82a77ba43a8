// Service registration on the process's one stack, inside the test's own
// network namespace with a veth pair: what goes on the wire, conflicts and renaming, the
// conflict replies, goodbyes on release, and the process's own browse. The
// engine's clock is moved by hand, so probes and announcements come exactly
// when the test steps it.
#include "mdnsbackend/mdns_register.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <cstdio>
#include <set>
#include <sstream>

#include "dnswire/dns_message_parser.h"
#include "mdns_test_support.h"
#include "mdnsbackend/mdns_api.h"
#include "mdnsbackend/mdns_stack.h"
#include "mdnsbackend/network_startup.h"
#include "platform/net_interfaces.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;
using Texts = std::vector<std::string>;

constexpr const char* kType = "_ipp._tcp.local.";
constexpr const char* kMeta = "_services._dns-sd._udp.local.";
// The namespace's link: the stack hears its own datagrams from this address
// as on a real network, and the test's crafted ones, sent out of the same
// interface, as another host's. The registrations here publish on q0 alone,
// so that the group heard there carries one copy of each datagram.
constexpr const char* kPeer = "169.254.53.1";
constexpr const char* kLink = "q0";

// An engine clock to the microsecond, moved by the test.
struct MicroClock {
  std::atomic<std::int64_t> us{1'700'000'000'000'000};
  EngineClock Engine() {
    return {[](void* c) {
              const std::int64_t v = static_cast<MicroClock*>(c)->us.load();
              return timeval{v / 1'000'000, static_cast<std::int32_t>(v % 1'000'000)};
            },
            this};
  }
};

// One record as a peer reads it: "name type class ttl data".
std::string Describe(const tresource& r) {
  std::ostringstream s;
  s << r.name << ' ' << r._type << ' ' << (r._class & 0x8000 ? "flush " : "") << r.ttl << ' ';
  switch (r._type) {
    case 12: s << r.known.ptr.name; break;
    case 33: s << r.known.srv.name << ':' << r.known.srv.port; break;
    case 1:
      s << (r.rdata[0] + 0) << '.' << (r.rdata[1] + 0) << '.' << (r.rdata[2] + 0) << '.' << (r.rdata[3] + 0);
      break;
    case 16:
      for (int i = 0; i < r.rdlength;) {
        const int n = r.rdata[i];
        s << '[' << std::string(reinterpret_cast<const char*>(r.rdata) + i + 1, static_cast<std::size_t>(n)) << ']';
        i += n + 1;
      }
      break;
    default: s << r.rdlength << " bytes";
  }
  return s.str();
}

struct Datagram {
  bool response;
  Texts questions, answers, authority;
};

// Everything sent to the group, the stack's own datagrams included.
class Wire {
 public:
  Wire() {
    // Only what crosses the link it joined (q0), not the stack's loopback traffic.
    int zero = 0;
    setsockopt(listener_.fd(), IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
  }

  // Takes in what has arrived.
  const std::vector<Datagram>& Read() {
    for (const Bytes& b : listener_.Drain()) {
      auto m = std::make_unique<tmessage>();
      std::memset(static_cast<void*>(m.get()), 0, sizeof(tmessage));
      if (dns_message_parse(m.get(), b.data(), b.size()) != ParseResult::kWhole) continue;
      Datagram d{m->header.qr != 0, {}, {}, {}};
      for (int i = 0; i < m->qdcount; ++i)
        d.questions.push_back(std::string(m->qd[i].name) + ' ' + std::to_string(m->qd[i]._type));
      for (int i = 0; i < m->ancount; ++i) d.answers.push_back(Describe(m->an[i]));
      for (int i = 0; i < m->nscount; ++i) d.authority.push_back(Describe(m->ns[i]));
      seen_.push_back(std::move(d));
    }
    return seen_;
  }
  // Probes that carried an SRV record for `instance`.
  int Probes(const std::string& instance) {
    int n = 0;
    for (const Datagram& d : Read())
      n += !d.response && std::any_of(d.authority.begin(), d.authority.end(),
                                      [&](const std::string& r) { return r.rfind(instance + " 33 ", 0) == 0; });
    return n;
  }
  // Probes that carried a record of that name and type ("name type ").
  int ProbesOf(const std::string& name_and_type) {
    int n = 0;
    for (const Datagram& d : Read())
      n += !d.response && std::any_of(d.authority.begin(), d.authority.end(),
                                      [&](const std::string& r) { return r.rfind(name_and_type, 0) == 0; });
    return n;
  }
  // Every answer the group heard from `from` (an index into what was read) on.
  Texts Answers(std::size_t from = 0) {
    Texts out;
    const auto& all = Read();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].response) out.insert(out.end(), all[i].answers.begin(), all[i].answers.end());
    return out;
  }
  std::size_t Count() { return Read().size(); }

 private:
  GroupListener listener_;
  std::vector<Datagram> seen_;
};

struct RegisterEvent {
  DNSServiceFlags flags;
  DNSServiceErrorType error;
  std::string name, regtype, domain;
};

void QUORVEL_DNSSD_API OnRegister(DNSServiceRef, DNSServiceFlags flags, DNSServiceErrorType error, const char* name,
                                  const char* regtype, const char* domain, void* ctx) {
  static_cast<Collector<RegisterEvent>*>(ctx)->Add({flags, error, name, regtype, domain});
}

std::uint16_t NetPort(std::uint16_t port) { return htons(port); }

struct Operation {
  DNSServiceRef ref = nullptr;
  ~Operation() {
    if (ref != nullptr) mDNSServiceRefDeallocate(ref);
  }
};

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkStartup();
    ASSERT_FALSE(LocalHostName.empty());
    ASSERT_NE(link_, 0u);
    MdnsStack::SetEngineClockForTests(clock_.Engine());
  }
  void TearDown() override { MdnsStack::SetEngineClockForTests({}); }

  std::string Host() const { return LocalHostName + ".local."; }
  // The link's own addresses, as the answers and probes describe them.
  Texts AddressRecords(const std::string& ttl) const {
    Texts out = {Host() + " 1 flush " + ttl + " " + kPeer};
    for (const auto& n : platform::ListInterfaces())
      for (const auto& a : n.addresses)
        if (n.index == link_ && a.ip.family == platform::IpFamily::kIPv6)
          out.push_back(Host() + " 28 flush " + ttl + " 16 bytes");
    return out;
  }
  bool LinkHasIpv6() const { return AddressRecords("0").size() > 1; }

  DNSServiceErrorType Register(Operation& op, Collector<RegisterEvent>& got, DNSServiceFlags flags = 0,
                               const Bytes& txt = TxtData({"note=hi", "k=v"})) {
    return mDNSServiceRegister(&op.ref, flags, link_, "Printer", "_ipp._tcp", "", "", NetPort(631),
                               static_cast<std::uint16_t>(txt.size()), txt.data(), OnRegister, &got);
  }

  // One more probe round of `instance` (or its publication after the third):
  // the engine's clock moves on and the stack is woken.
  void Step(const std::vector<DNSServiceRef>& refs, const std::string& instance) {
    const int before = wire_.Probes(instance);
    clock_.us += 1'000'000;
    MdnsStack::Acquire().Wake();
    MdnsStack::Release();
    if (before < 3) {
      ASSERT_TRUE(PumpUntil(refs, [&] { return wire_.Probes(instance) > before; })) << instance;
    }
  }

  // Waits for the first probe of `instance`, then steps through the rest and
  // the publication; returns the reply.
  RegisterEvent Complete(const std::vector<DNSServiceRef>& refs, Collector<RegisterEvent>& got,
                         const std::string& instance) {
    EXPECT_TRUE(PumpUntil(refs, [&] { return wire_.Probes(instance) >= 1; })) << instance;
    for (int i = 0; i < 3; ++i) Step(refs, instance);
    // The reply may come before the announcement has left.
    EXPECT_TRUE(PumpUntil(refs, [&] {
      const Texts answers = wire_.Answers();
      return !got.Events().empty() && std::any_of(answers.begin(), answers.end(), [&](const std::string& a) {
        return a.rfind(instance + " 16 flush 600 ", 0) == 0;
      });
    }));
    return got.Events().empty() ? RegisterEvent{} : got.Events().front();
  }

  // Moves the clock a second at a time until the registration replied and
  // `announced` went out on the wire: for attempts whose probes started at
  // a time the test does not know.
  bool StepUntil(const std::vector<DNSServiceRef>& refs, Collector<RegisterEvent>& got,
                 const std::function<bool()>& announced) {
    for (int step = 0; step < 10 && (got.Events().empty() || !announced()); ++step) {
      clock_.us += 1'000'000;
      MdnsStack::Acquire().Wake();
      MdnsStack::Release();
      PumpUntil(
          refs, [] { return false; }, std::chrono::milliseconds(100));
    }
    return !got.Events().empty() && announced();
  }
  bool Heard(const std::string& answer) {
    const Texts answers = wire_.Answers();
    return std::find(answers.begin(), answers.end(), answer) != answers.end();
  }

  MicroClock clock_;
  Wire wire_;
  std::uint32_t link_ = if_nametoindex(kLink);
};

TEST_F(Registration, PublishesTheServiceAfterThreeProbesAndRepliesWithItsName) {
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(Register(op, got), 0);
  const std::string instance = "Printer._ipp._tcp.local.";
  const RegisterEvent e = Complete({op.ref}, got, instance);
  EXPECT_EQ(e.error, 0);
  EXPECT_EQ(e.flags, 0u);
  EXPECT_EQ((Texts{e.name, e.regtype, e.domain}), (Texts{"Printer", "_ipp._tcp", "local."}));
  EXPECT_EQ(wire_.Probes(instance), 3);
  Texts questions = {instance + " 33", Host() + " 1"};
  if (LinkHasIpv6()) questions.push_back(Host() + " 28");
  questions.push_back(instance + " 16");
  for (const Datagram& d : wire_.Read())
    if (!d.response && !d.authority.empty()) {
      EXPECT_EQ(d.questions, questions);
      EXPECT_EQ(d.authority.size(), questions.size());
    }
  const Texts answers = wire_.Answers();
  const std::set<std::string> heard(answers.begin(), answers.end());
  Texts want = {std::string(kType) + " 12 120 " + instance, std::string(kMeta) + " 12 120 " + kType,
                instance + " 33 flush 600 " + Host() + ":631", instance + " 16 flush 600 [note=hi][k=v]"};
  for (const std::string& a : AddressRecords("600")) want.push_back(a);
  for (const std::string& w : want) EXPECT_TRUE(heard.count(w)) << w;
}

TEST_F(Registration, NoTxtDataPublishesTheEmptyTxtRecord) {
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceRegister(&op.ref, 0, link_, "Printer", "_ipp._tcp", nullptr, nullptr, NetPort(631), 0, nullptr,
                                OnRegister, &got),
            0);
  EXPECT_EQ(Complete({op.ref}, got, "Printer._ipp._tcp.local.").error, 0);
  const Texts answers = wire_.Answers();
  EXPECT_NE(std::find(answers.begin(), answers.end(), "Printer._ipp._tcp.local. 16 flush 600 []"), answers.end());
}

// Another host's SRV record for the name, heard while the name is probed.
Bytes ConflictFor(const std::vector<std::string>& instances) {
  std::vector<Record> records;
  for (const std::string& i : instances) records.push_back({i, 33, 120, SrvData(80, "other.local."), true});
  return Response(records);
}

TEST_F(Registration, ConflictWhileProbingRenamesToTheNextName) {
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(Register(op, got), 0);
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return wire_.Probes("Printer._ipp._tcp.local.") >= 1; }));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(GroupSender(5353, kPeer).Send(ConflictFor({"Printer._ipp._tcp.local."})));
  const RegisterEvent e = Complete({op.ref}, got, "Printer (1)._ipp._tcp.local.");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("mDNS registration: another host holds the service instance name \"Printer._ipp._tcp.local.\" "
                      "(its SRV or TXT record); trying \"Printer (1)._ipp._tcp.local.\"\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(e.error, 0);
  EXPECT_EQ(e.name, "Printer (1)");
  EXPECT_EQ(got.Events().size(), 1u);
  EXPECT_EQ(wire_.Probes("Printer._ipp._tcp.local."), 1) << "the name given up is not probed again";
  const Texts answers = wire_.Answers();
  EXPECT_EQ(std::find(answers.begin(), answers.end(), std::string(kType) + " 12 120 Printer._ipp._tcp.local."),
            answers.end())
      << "the type's PTR goes out only once the unique records passed: the name given up was never announced";
}

// RFC 6762 section 9: another host holding this host's name gives the host
// name up ("vm-2.local."), never the service's.
TEST_F(Registration, ConflictOnTheHostsAddressRenamesTheHostNotTheService) {
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(Register(op, got), 0);
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return wire_.Probes("Printer._ipp._tcp.local.") >= 1; }));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(GroupSender(5353, kPeer).Send(Response({{Host(), 1, 120, {10, 99, 99, 99}, true}})));
  // The next attempt probes the same service under the new host name.
  const std::string renamed = LocalHostName + "-2.local.";
  const bool probed = PumpUntil({op.ref}, [&] {
    for (const Datagram& d : wire_.Read())
      if (!d.response && std::find(d.questions.begin(), d.questions.end(), renamed + " 1") != d.questions.end())
        return true;
    return false;
  });
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("mDNS registration: another host holds the host name \"" + Host() +
                      "\" (its address record); trying \"" + renamed + "\"\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("service instance name"), std::string::npos) << "the message names the host, not the service";
  ASSERT_TRUE(probed) << "no probe of " << renamed;
  const std::string srv = "Printer._ipp._tcp.local. 33 flush 600 " + renamed + ":631";
  ASSERT_TRUE(StepUntil({op.ref}, got, [&] { return Heard(srv); })) << "the SRV points at the renamed host";
  const RegisterEvent e = got.Events().front();
  EXPECT_EQ(e.error, 0);
  EXPECT_EQ(e.name, "Printer") << "the service keeps its name";
  EXPECT_TRUE(Heard(renamed + " 1 flush 600 " + kPeer));
}

// RFC 6762 section 9: another host answering with other data for a record
// already announced sends it back to probing; the other host's answer to
// that probe gives the name up as at the first probes, and the reply names
// what the registration got.
struct LateConflict {
  const char* what;
  bool host;  // the host's address, else the instance's SRV or TXT
  std::uint16_t type;
  Bytes other;  // the other host's data
};
void PrintTo(const LateConflict& c, std::ostream* os) { *os << c.what; }

class RegistrationAfterAnnouncing : public Registration, public ::testing::WithParamInterface<LateConflict> {};

TEST_P(RegistrationAfterAnnouncing, ConflictProbesAgainThenRenames) {
  const LateConflict& c = GetParam();
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(Register(op, got), 0);
  ASSERT_EQ(Complete({op.ref}, got, "Printer._ipp._tcp.local.").name, "Printer");
  const std::string name = c.host ? Host() : std::string("Printer._ipp._tcp.local.");
  const std::string probed = name + " " + std::to_string(c.type) + " ";
  const int before = wire_.ProbesOf(probed);
  const Bytes conflict = Response({{name, c.type, 120, c.other, true}});
  ASSERT_TRUE(GroupSender(5353, kPeer).Send(conflict));
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return wire_.ProbesOf(probed) > before; })) << "probed again";
  EXPECT_EQ(got.Events().size(), 1u) << "one answer alone gives no name up";
  ASSERT_TRUE(GroupSender(5353, kPeer).Send(conflict));  // the other host answers the probe
  for (int step = 0; step < 10 && got.Events().size() < 2; ++step) {
    clock_.us += 1'000'000;
    MdnsStack::Acquire().Wake();
    MdnsStack::Release();
    PumpUntil(
        {op.ref}, [] { return false; }, std::chrono::milliseconds(100));
  }
  ASSERT_EQ(got.Events().size(), 2u);
  const RegisterEvent e = got.Events().back();
  EXPECT_EQ(e.error, 0);
  EXPECT_EQ(e.name, c.host ? "Printer" : "Printer (1)");
  if (c.host) {
    EXPECT_GE(wire_.ProbesOf(LocalHostName + "-2.local. 1 "), 3) << "the host takes the next name";
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RegistrationAfterAnnouncing,
                         ::testing::Values(LateConflict{"the instance's SRV", false, 33, SrvData(80, "other.local.")},
                                           LateConflict{"the instance's TXT", false, 16, TxtData({"other=1"})},
                                           LateConflict{"the host's address", true, 1, Bytes{10, 99, 99, 99}}),
                         [](const auto& info) {
                           std::string s = info.param.what;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

TEST_F(Registration, WithNoRenamingEveryLaterProcessResultsSaysNameConflict) {
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(Register(op, got, kDNSServiceFlagsNoAutoRename), 0);
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return wire_.Probes("Printer._ipp._tcp.local.") >= 1; }));
  ASSERT_TRUE(GroupSender(5353, kPeer).Send(ConflictFor({"Printer._ipp._tcp.local."})));
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty(); }));
  EXPECT_EQ(mDNSServiceProcessResult(op.ref), 0);
  EXPECT_EQ(mDNSServiceProcessResult(op.ref), 0);
  const std::vector<RegisterEvent> events = got.Events();
  ASSERT_EQ(events.size(), 3u);
  for (const RegisterEvent& e : events) {
    EXPECT_EQ(e.error, kDNSServiceErr_NameConflict);
    EXPECT_EQ((Texts{e.name, e.regtype, e.domain}), (Texts{"", "", ""}));
  }
  EXPECT_EQ(wire_.Probes("Printer (1)._ipp._tcp.local."), 0);
}

TEST_F(Registration, TwentyOneConflictingNamesEndInNameConflict) {
  std::vector<std::string> names = {"Printer._ipp._tcp.local."};
  for (int i = 1; i <= 21; ++i) names.push_back("Printer (" + std::to_string(i) + ")._ipp._tcp.local.");
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(Register(op, got), 0);
  // Every name tried meets another host's record the moment it is probed.
  // RFC 6762 section 8.1: from the sixteenth within ten seconds, each name
  // waits five seconds for its first probe.
  constexpr std::size_t kBurst = 15;
  for (std::size_t round = 0; round <= 20; ++round) {
    if (round >= kBurst) {
      int seconds = 0;
      for (; seconds < 10 && wire_.Probes(names[round]) == 0; ++seconds) {
        clock_.us += 1'000'000;
        MdnsStack::Acquire().Wake();
        MdnsStack::Release();
        PumpUntil(
            {op.ref}, [&] { return wire_.Probes(names[round]) >= 1; }, std::chrono::milliseconds(100));
      }
      EXPECT_GE(seconds, 5) << names[round] << " waited";
    }
    ASSERT_TRUE(PumpUntil({op.ref}, [&] { return wire_.Probes(names[round]) >= 1; })) << names[round];
    ASSERT_TRUE(GroupSender(5353, kPeer).Send(ConflictFor(names)));
    if (round + 1 >= kBurst && round < 20) continue;  // the next name waits: above
    ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty() || wire_.Probes(names[round + 1]) >= 1; }));
  }
  ASSERT_EQ(got.Events().size(), 1u);
  EXPECT_EQ(got.Events().front().error, kDNSServiceErr_NameConflict);
  EXPECT_EQ(wire_.Probes("Printer (20)._ipp._tcp.local."), 1);
  EXPECT_EQ(wire_.Probes("Printer (21)._ipp._tcp.local."), 0);
}

TEST_F(Registration, ReleaseSaysGoodbyeForAllButTheMetaQueryPtr) {
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(Register(op, got), 0);
  const std::string instance = "Printer._ipp._tcp.local.";
  ASSERT_EQ(Complete({op.ref}, got, instance).error, 0);
  const std::size_t before = wire_.Count();
  mDNSServiceRefDeallocate(op.ref);
  op.ref = nullptr;
  EXPECT_FALSE(MdnsStack::Exists());
  Texts want = {std::string(kType) + " 12 0 " + instance, instance + " 33 flush 0 " + Host() + ":631",
                instance + " 16 flush 0 [note=hi][k=v]"};
  for (const std::string& a : AddressRecords("0")) want.push_back(a);
  Texts goodbyes;
  ASSERT_TRUE(PumpUntil({}, [&] {
    goodbyes = wire_.Answers(before);
    return goodbyes.size() >= want.size();
  }));
  std::sort(goodbyes.begin(), goodbyes.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(goodbyes, want);
}

TEST_F(Registration, OwnBrowseAndResolveOnTheSameStackSeeTheService) {
  Collector<BrowseEvent> browsed;
  Collector<ResolveEvent> resolved;
  Collector<RegisterEvent> got;
  Operation browse, reg, resolve;
  ASSERT_EQ(mDNSServiceBrowse(&browse.ref, 0, 0, "_ipp._tcp", "", OnBrowse, &browsed), 0);
  ASSERT_EQ(Register(reg, got), 0);
  ASSERT_EQ(mDNSServiceResolve(&resolve.ref, 0, 0, "Printer", "_ipp._tcp", "", OnResolve, &resolved), 0);
  const std::vector<DNSServiceRef> refs = {browse.ref, reg.ref, resolve.ref};
  ASSERT_EQ(Complete(refs, got, "Printer._ipp._tcp.local.").error, 0);
  ASSERT_TRUE(PumpUntil(refs, [&] {
    return !resolved.Events().empty() &&
           browsed.Any([](const BrowseEvent& e) { return e.name == "Printer" && e.flags == kDNSServiceFlagsAdd; });
  }));
  const ResolveEvent r = resolved.Events().front();
  EXPECT_EQ(r.host, Host());
  EXPECT_EQ(r.port_net, NetPort(631));
  EXPECT_EQ(r.txt, TxtData({"note=hi", "k=v"}));
}

// Two links of this host that reach one network (q0 and q1 are the two ends
// of one cable): each announces the host's address of its own link, and
// neither takes the other's records, heard over the cable, for a conflict.
TEST_F(Registration, OnEveryLinkWithItsOwnAddressAndTwoLinksOfOneNetworkAreNoConflict) {
  // Datagrams that cross the cable from this host's own address are taken in
  // (a kernel drops them by default): as two machines' links would, each end
  // now hears the other's. Only inside the test's own namespace.
  for (const char* end : {"q0", "q1"}) {
    std::FILE* f = std::fopen((std::string("/proc/sys/net/ipv4/conf/") + end + "/accept_local").c_str(), "w");
    ASSERT_NE(f, nullptr) << end;
    std::fputs("1", f);
    std::fclose(f);
  }
  Collector<RegisterEvent> got;
  Operation op;
  const Bytes txt = TxtData({"note=hi"});
  ASSERT_EQ(mDNSServiceRegister(&op.ref, 0, 0, "Printer", "_ipp._tcp", "", "", NetPort(631),
                                static_cast<std::uint16_t>(txt.size()), txt.data(), OnRegister, &got),
            0);
  // Every link probes on its own.
  ASSERT_TRUE(StepUntil({op.ref}, got, [&] {
    return Heard(Host() + " 1 flush 600 169.254.53.1") && Heard(Host() + " 1 flush 600 169.254.53.2");
  }));
  const RegisterEvent e = got.Events().front();
  EXPECT_EQ(e.error, 0);
  EXPECT_EQ(e.name, "Printer") << "not renamed";
  const Texts answers = wire_.Answers();
  const std::set<std::string> heard(answers.begin(), answers.end());
  EXPECT_TRUE(heard.count(Host() + " 1 flush 600 169.254.53.1"));
  EXPECT_TRUE(heard.count(Host() + " 1 flush 600 169.254.53.2"));
  EXPECT_FALSE(heard.count(Host() + " 1 flush 600 127.0.0.1")) << "loopback's address stays on loopback";
  EXPECT_EQ(got.Events().size(), 1u);
}

struct BadRegistration {
  const char* what;
  const char* name;
  const char* regtype;
  DNSServiceFlags flags;
  bool callback;
  Bytes txt;
  const void* txt_pointer;  // overrides txt.data() when txt is empty
  std::uint16_t txt_length;
};
void PrintTo(const BadRegistration& c, std::ostream* os) { *os << c.what; }

class RegistrationRefused : public ::testing::TestWithParam<BadRegistration> {};

TEST_P(RegistrationRefused, IsBadParamAndLeavesNothing) {
  const BadRegistration& c = GetParam();
  NetworkStartup();
  const DNSServiceRef untouched = reinterpret_cast<DNSServiceRef>(0x1);
  DNSServiceRef ref = untouched;
  Collector<RegisterEvent> got;
  const void* txt = c.txt.empty() ? c.txt_pointer : c.txt.data();
  const std::uint16_t length = c.txt.empty() ? c.txt_length : static_cast<std::uint16_t>(c.txt.size());
  EXPECT_EQ(mDNSServiceRegister(&ref, c.flags, 0, c.name, c.regtype, "", "", NetPort(631), length, txt,
                                c.callback ? OnRegister : nullptr, &got),
            kDNSServiceErr_BadParam);
  EXPECT_EQ(ref, untouched);
  EXPECT_FALSE(MdnsStack::Exists());
}

const std::string kLongName(64, 'x');
const char kDummy[3] = {1, 2, 3};

INSTANTIATE_TEST_SUITE_P(
    Calls, RegistrationRefused,
    ::testing::Values(
        BadRegistration{"no name", nullptr, "_ipp._tcp", 0, true, {}, nullptr, 0},
        BadRegistration{"empty name", "", "_ipp._tcp", 0, true, {}, nullptr, 0},
        BadRegistration{"no regtype", "Printer", nullptr, 0, true, {}, nullptr, 0},
        BadRegistration{"empty regtype", "Printer", "", 0, true, {}, nullptr, 0},
        BadRegistration{"no renaming without a callback",
                        "Printer",
                        "_ipp._tcp",
                        kDNSServiceFlagsNoAutoRename,
                        false,
                        {},
                        nullptr,
                        0},
        BadRegistration{
            "TXT length byte running past the end", "Printer", "_ipp._tcp", 0, true, {5, 'a', 'b'}, nullptr, 0},
        BadRegistration{"TXT length without data", "Printer", "_ipp._tcp", 0, true, {}, nullptr, 3},
        BadRegistration{"name longer than a label", kLongName.c_str(), "_ipp._tcp", 0, true, {}, nullptr, 0},
        BadRegistration{"regtype that is no name", "Printer", "_ipp..tcp", 0, true, {}, kDummy, 0},
        BadRegistration{"regtype of another form", "Printer", "_a._b._c._d._tcp", 0, true, {}, nullptr, 0}),
    [](const auto& info) {
      std::string s = info.param.what;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

}  // namespace
}  // namespace quorvel
