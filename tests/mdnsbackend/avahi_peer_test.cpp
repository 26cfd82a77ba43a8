// The built-in back-end against avahi-daemon publishing static services on a
// veth pair, inside the test's private network and mount namespaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "mdns_test_support.h"
#include "mdnsbackend/mdns_api.h"
#include "mdnsbackend/network_startup.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;

// Holds the reference that a start call writes and releases it at scope end; a failed ASSERT that
// leaves the test early still goes through here. The tests declare it after the collector whose
// address they pass as context. Destruction runs in reverse, so the operation ends before the
// collector its callback writes to.
struct Operation {
  DNSServiceRef ref = nullptr;
  ~Operation() {
    if (ref != nullptr) mDNSServiceRefDeallocate(ref);
  }
};

// Without the variable the scripts are looked up relative to the current directory, so the test
// must then run from the source root.
std::string Source() {
  const char* s = std::getenv("QUORVEL_SOURCE_DIR");
  return s != nullptr ? s : ".";
}

class AvahiPeer : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one daemon. The process id in the state path
  // keeps runs going on at the same time apart.
  static void SetUpTestSuite() {
    state_ = "/tmp/quorvel-avahi-" + std::to_string(getpid());
    const std::string up = Source() + "/tests/netns/avahi-up " + Source() +
                           "/tests/mdnsbackend/peers/avahi-services quorvel-avahi-peer " + state_;
    // Only an exit status of zero counts as started. The result is kept in up_ and turned into a
    // failure by SetUp, before each test body.
    up_ = std::system(up.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    // avahi-down is given the state path, so the directory may only be removed after it has run.
    std::system((Source() + "/tests/netns/avahi-down " + state_).c_str());
    std::system(("rm -rf " + state_).c_str());
  }
  // A fatal failure here makes gtest skip the test body, which spares each test its 30-second wait
  // when there is no daemon.
  void SetUp() override { ASSERT_TRUE(up_) << "avahi-daemon did not start"; }

  static std::string state_;
  static bool up_;
};
std::string AvahiPeer::state_;
bool AvahiPeer::up_ = false;

TEST_F(AvahiPeer, BrowseKeepsADotInsideTheInstanceName) {
  Collector<BrowseEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceBrowse(&op.ref, 0, 0, "_ipp._tcp", "local.", OnBrowse, &got), 0);
  ASSERT_TRUE(PumpUntil(
      {op.ref}, [&] { return !got.Events().empty(); }, std::chrono::seconds(30)));
  const BrowseEvent e = got.Events().front();
  EXPECT_EQ(e.name, "Mr. Smith's Printer");
  EXPECT_EQ(e.regtype, "_ipp._tcp");
  EXPECT_EQ(e.domain, "local.");
  // The flags are compared as a whole, so an additional bit such as more-coming would fail the
  // test too.
  EXPECT_EQ(e.flags, kDNSServiceFlagsAdd);
}

TEST_F(AvahiPeer, ResolveOfTheDottedNameGivesHostPortAndTxt) {
  Collector<ResolveEvent> got;
  Operation op;
  // The instance name goes in as plain text with its dot unescaped. The full name that comes back
  // has that dot escaped, because there it would otherwise read as a label separator.
  ASSERT_EQ(mDNSServiceResolve(&op.ref, 0, 0, "Mr. Smith's Printer", "_ipp._tcp.", "local.", OnResolve, &got), 0);
  ASSERT_TRUE(PumpUntil(
      {op.ref}, [&] { return !got.Events().empty(); }, std::chrono::seconds(30)));
  const ResolveEvent e = got.Events().front();
  EXPECT_EQ(e.fullname, "Mr\\. Smith's Printer._ipp._tcp.local.");
  EXPECT_EQ(e.host, "quorvel-avahi-peer.local.");
  // The callback's port is in network byte order: 631 is 0x0277, which a little-endian host would
  // read as 30466 without ntohs.
  EXPECT_EQ(ntohs(e.port_net), 631);
  // Only the length is compared with the expected data, so the order of the two strings does not
  // matter; the searches below check the contents.
  EXPECT_EQ(e.txt.size(), TxtData({"note=dotted name", "rp=printers/smith"}).size()) << "TXT holds more or less";
  const std::string txt(e.txt.begin(), e.txt.end());
  EXPECT_NE(txt.find("rp=printers/smith"), std::string::npos);
  EXPECT_NE(txt.find("note=dotted name"), std::string::npos);
}

TEST_F(AvahiPeer, RecordQueryGivesTheHostAddressAndTheServiceTypes) {
  Collector<RecordEvent> a, types;
  Operation op_a, op_types;
  ASSERT_EQ(mDNSServiceQueryRecord(&op_a.ref, 0, 0, "quorvel-avahi-peer.local.", 1, 1, OnRecord, &a), 0);
  // The record types are DNS numbers: 12 is PTR, and the 1 in the query above is A. The class is
  // 1, IN, in both.
  ASSERT_EQ(mDNSServiceQueryRecord(&op_types.ref, 0, 0, "_services._dns-sd._udp.local", 12, 1, OnRecord, &types), 0);
  // The rdata of a PTR record is itself a name, so the expected type is turned into wire form and
  // compared byte for byte.
  auto has_type = [&](const char* t) {
    const Bytes wire = WireName(t);
    return types.Any([&](const RecordEvent& e) { return e.rdata == wire; });
  };
  // Both operations are pumped in one wait, and the condition names each needed answer, so neither
  // their order nor additional service types matter.
  ASSERT_TRUE(PumpUntil(
      {op_a.ref, op_types.ref},
      [&] { return !a.Events().empty() && has_type("_ipp._tcp.local.") && has_type("_smb._tcp.local."); },
      std::chrono::seconds(30)));
  EXPECT_EQ(a.Events().front().rdata, (Bytes{169, 254, 53, 1}));
}

struct RegisterEvent {
  DNSServiceErrorType error;
  std::string name;
};

void QUORVEL_DNSSD_API OnRegister(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name,
                                  const char*, const char*, void* ctx) {
  // A std::string must not be built from a null pointer, so a null name is stored as an empty one.
  static_cast<Collector<RegisterEvent>*>(ctx)->Add({error, name != nullptr ? name : ""});
}

// A name the daemon already holds: its answer to our probe is a conflict;
// without renaming the registration ends in a name-conflict reply.
TEST_F(AvahiPeer, RegistrationOfAHeldNameWithoutRenamingRepliesNameConflict) {
  NetworkStartup();  // the host's name and address, as the program's start-up finds them
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceRegister(&op.ref, kDNSServiceFlagsNoAutoRename, 0, "Mr. Smith's Printer", "_ipp._tcp", "", "",
                                htons(631), 0, nullptr, OnRegister, &got),
            0);
  ASSERT_TRUE(PumpUntil(
      {op.ref}, [&] { return !got.Events().empty(); }, std::chrono::seconds(30)));
  const RegisterEvent e = got.Events().front();
  EXPECT_EQ(e.error, kDNSServiceErr_NameConflict);
  // Passes for a null name as well as an empty one, since OnRegister stores both as empty.
  EXPECT_EQ(e.name, "");
}

}  // namespace
}  // namespace quorvel
