// The back-end switch against libraries of our own: one exporting all 25
// names, some lacking one, a file that is no shared object, and a missing path.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mdnsbackend/mdns_api.h"
#include "startup/dns_sd.h"
#include "slot_checks.h"

namespace quorvel {
namespace {

// Drives the back-end state through SelectBackEnd, BindPlatformLibrary, UseBuiltInBackEnd and
// ReleaseBackEnd, then checks the reported state, the function slots and what the dynamic loader
// holds in memory. A test picks a library by enumerator; PathOf turns it into a path, which goes
// into QUORVEL_DNSSD_LIBRARY and has to be there before the bind. Slots, state, environment and
// loaded libraries belong to the whole process, so the BackEndSwitch fixture releases the back-end
// around each of its tests. The look-up tests at the end need no library: they pass in a look-up
// function and record the names it is asked for.
enum class Library { All, Missing, NotSharedObject, NoFirstName, NoBrowse, NoTxtRecordCreate, NoLastName };

std::string NotSharedObjectFile() {
  // The process id keeps test processes that run at the same time apart; within one process, each
  // call rewrites the same file.
  const auto path =
      std::filesystem::temp_directory_path() / ("quorvel-not-a-library-" + std::to_string(getpid()) + ".so");
  // The stream is a temporary, so it is closed and its text flushed at the end of this statement,
  // before anyone opens the path.
  std::ofstream(path) << "this is text, not a shared object\n";
  return path.string();
}

// Not a pure mapping: NotSharedObject creates its file on each call. The STUB_ macros expand to
// library paths.
std::string PathOf(Library library) {
  switch (library) {
    case Library::All: return STUB_ALL;
    case Library::Missing: return "/nonexistent/quorvel/libdns_sd.so.1";
    case Library::NotSharedObject: return NotSharedObjectFile();
    case Library::NoFirstName: return STUB_NO_DNSServiceRefSockFD;
    case Library::NoBrowse: return STUB_NO_DNSServiceBrowse;
    case Library::NoTxtRecordCreate: return STUB_NO_TXTRecordCreate;
    case Library::NoLastName: return STUB_NO_TXTRecordGetItemAtIndex;
  }
  // Reached only for a value outside the enumerators. As the switch has no default label, a
  // compiler that checks switches can report a new enumerator without a path.
  return {};
}

// The final 1 overwrites an earlier value, so a second Offer in one test replaces the first.
// setenv copies the string, which lets the temporary path die at the end of the statement.
void Offer(Library library) { setenv("QUORVEL_DNSSD_LIBRARY", PathOf(library).c_str(), 1); }

bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD only asks: a library that is not yet in the process gives null and stays out, so
  // the probe does not change what it measures.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  // A successful probe adds a reference. Without this dlclose the probe would keep the library in
  // memory, and later checks would still find it after a release.
  dlclose(handle);
  return true;
}

bool StubLoaded() { return IsLoaded(STUB_ALL); }

// Releases before and after each test. TearDown also runs when an ASSERT has ended the test early,
// so a back-end left bound there does not reach the next test.
class BackEndSwitch : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseBackEnd(); }
  void TearDown() override {
    ReleaseBackEnd();
    unsetenv("QUORVEL_DNSSD_LIBRARY");
  }
};

// --- SelectBackEnd across modes, states and library availability ---

struct SwitchCase {
  // Becomes the test name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int before;  // 0 none, 1 stub library bound, 2 built-in
  // In place when SelectBackEnd runs. It is not the library that `before` binds, which is the
  // complete stub.
  Library offered;
  // As the rows show, 0 and 1 try the library and then the built-in one, 2 prefers the built-in
  // one, 3 accepts only the library, 4 only the built-in one, and anything above 4 ends with none.
  // Modes 1 and 2 keep a library that is already bound.
  std::uint16_t mode;
  // Numbered like `before`; it is both the return value and the state afterwards.
  std::uint16_t expected;
};

class SelectBackEndTable : public BackEndSwitch, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SelectBackEndTable, ResultStateAndLoadedLibraryAgree) {
  const SwitchCase& c = GetParam();
  if (c.before == 1) {
    Offer(Library::All);
    // An ASSERT, because a case that runs from the wrong start state would prove nothing.
    ASSERT_TRUE(BindPlatformLibrary());
  } else if (c.before == 2) {
    ASSERT_TRUE(UseBuiltInBackEnd());
  }
  // Set only after the start state is reached. LibraryOnlyKeepsBoundLibrary binds the stub, then
  // offers a missing path; mode 3 must still give 1, which a fresh bind could not.
  Offer(c.offered);
  EXPECT_EQ(SelectBackEnd(c.mode), c.expected);
  EXPECT_EQ(CurrentBackEnd(), c.expected);
  // Only a bound back-end may keep the library in memory.
  EXPECT_EQ(StubLoaded(), c.expected == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SelectBackEndTable,
    ::testing::Values(SwitchCase{"ModeZeroMeansLibraryFirst", 0, Library::All, 0, 1},
                      SwitchCase{"ModeZeroFallsBackToBuiltIn", 0, Library::Missing, 0, 2},
                      SwitchCase{"LibraryFirstBindsLibrary", 0, Library::All, 1, 1},
                      SwitchCase{"LibraryFirstFallsBackWhenNotSharedObject", 0, Library::NotSharedObject, 1, 2},
                      SwitchCase{"BuiltInFirstNeverLoadsPresentLibrary", 0, Library::All, 2, 2},
                      SwitchCase{"LibraryOnlyBinds", 0, Library::All, 3, 1},
                      SwitchCase{"LibraryOnlyWithoutLibraryGivesNone", 0, Library::Missing, 3, 0},
                      SwitchCase{"LibraryOnlyRejectsIncompleteLibrary", 0, Library::NoLastName, 3, 0},
                      SwitchCase{"BuiltInOnlyIgnoresLibrary", 0, Library::All, 4, 2},
                      SwitchCase{"ModeFiveSelectsNothing", 0, Library::All, 5, 0},
                      SwitchCase{"ModeMaxSelectsNothing", 0, Library::All, 65535, 0},
                      SwitchCase{"LibraryFirstKeepsBoundLibrary", 1, Library::All, 1, 1},
                      SwitchCase{"BuiltInFirstKeepsBoundLibrary", 1, Library::All, 2, 1},
                      SwitchCase{"LibraryOnlyKeepsBoundLibrary", 1, Library::Missing, 3, 1},
                      SwitchCase{"BuiltInOnlyUnloadsBoundLibrary", 1, Library::All, 4, 2},
                      SwitchCase{"ModeAboveFourUnloadsBoundLibrary", 1, Library::All, 9, 0},
                      SwitchCase{"LibraryFirstKeepsBuiltIn", 2, Library::All, 1, 2},
                      SwitchCase{"ModeZeroKeepsBuiltIn", 2, Library::All, 0, 2},
                      SwitchCase{"LibraryOnlyReplacesBuiltInWithLibrary", 2, Library::All, 3, 1},
                      SwitchCase{"LibraryOnlyReleasesBuiltInWhenLibraryMissing", 2, Library::Missing, 3, 0},
                      SwitchCase{"BuiltInOnlyKeepsBuiltIn", 2, Library::All, 4, 2},
                      SwitchCase{"ModeAboveFourReleasesBuiltIn", 2, Library::All, 5, 0}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// --- Binding: an incomplete or unusable library is rejected whole ---

// With no back-end every slot fails cleanly instead of calling into a
// library that is gone.
void ExpectNoBackEndStubs() {
  // Passed to all the calls that could store a reference; still null at the end, it shows that a
  // failing call leaves it alone.
  DNSServiceRef ref = nullptr;
  EXPECT_EQ(DNSServiceRefSockFD(nullptr), -1);
  EXPECT_EQ(DNSServiceProcessResult(nullptr), kDNSServiceErr_Unknown);
  DNSServiceRefDeallocate(nullptr);
  EXPECT_EQ(DNSServiceBrowse(&ref, 0, 0, "_ipp._tcp", "", nullptr, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(DNSServiceResolve(&ref, 0, 0, "P", "_ipp._tcp", "", nullptr, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(DNSServiceQueryRecord(&ref, 0, 0, "h.local", 1, 1, nullptr, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(DNSServiceRegister(&ref, 0, 0, "P", "_ipp._tcp", "", "", 0, 0, nullptr, nullptr, nullptr),
            kDNSServiceErr_Unknown);
  EXPECT_EQ(DNSServiceEnumerateDomains(&ref, kDNSServiceFlagsBrowseDomains, 0, nullptr, nullptr),
            kDNSServiceErr_Unknown);
  EXPECT_EQ(ref, nullptr);
}

class RejectedLibrary : public BackEndSwitch, public ::testing::WithParamInterface<Library> {};

TEST_P(RejectedLibrary, LeavesNothingLoadedAndSlotsUntouched) {
  // Starting from the built-in back-end shows that a failed bind also gives up the one before it:
  // the state goes from 2 to 0, not back to 2.
  ASSERT_TRUE(UseBuiltInBackEnd());
  // Kept in a variable because IsLoaded must ask about the very path that was offered.
  const std::string path = PathOf(GetParam());
  setenv("QUORVEL_DNSSD_LIBRARY", path.c_str(), 1);
  EXPECT_FALSE(BindPlatformLibrary());
  EXPECT_EQ(CurrentBackEnd(), 0);
  EXPECT_FALSE(IsLoaded(path));
  // No slot may be left pointing into a library that was unloaded again.
  ExpectNoBackEndStubs();
}

INSTANTIATE_TEST_SUITE_P(Libraries, RejectedLibrary,
                         ::testing::Values(Library::Missing, Library::NotSharedObject, Library::NoFirstName,
                                           Library::NoBrowse, Library::NoTxtRecordCreate, Library::NoLastName));

TEST_F(BackEndSwitch, BoundSlotsCallIntoTheLibrary) {
  Offer(Library::All);
  ASSERT_TRUE(BindPlatformLibrary());
  ExpectSlotsPointInto(STUB_ALL);
  // The stub answers 4242 where the slot without a back-end gives -1, so the call must have
  // reached the library.
  EXPECT_EQ(DNSServiceRefSockFD(nullptr), 4242);
}

// Slots are compared by address, so no built-in function has to run.
TEST_F(BackEndSwitch, BuiltInFillsAllSevenSlotsAndLeavesLibraryUnloaded) {
  ASSERT_TRUE(UseBuiltInBackEnd());
  EXPECT_EQ(CurrentBackEnd(), 2);
  EXPECT_EQ(DNSServiceRefSockFD, &mDNSServiceRefSockFD);
  EXPECT_EQ(DNSServiceProcessResult, &mDNSServiceProcessResult);
  EXPECT_EQ(DNSServiceRefDeallocate, &mDNSServiceRefDeallocate);
  EXPECT_EQ(DNSServiceRegister, &mDNSServiceRegister);
  EXPECT_EQ(DNSServiceBrowse, &mDNSServiceBrowse);
  EXPECT_EQ(DNSServiceResolve, &mDNSServiceResolve);
  EXPECT_EQ(DNSServiceQueryRecord, &mDNSServiceQueryRecord);
  EXPECT_EQ(DNSServiceEnumerateDomains, &mDNSServiceEnumerateDomains);
  EXPECT_FALSE(StubLoaded());
}

TEST_F(BackEndSwitch, BindingTheLibraryClearsTheBuiltInFlag) {
  ASSERT_TRUE(UseBuiltInBackEnd());
  // There is no release in between: the bind itself has to replace the built-in back-end.
  Offer(Library::All);
  ASSERT_TRUE(BindPlatformLibrary());
  ReleaseBackEnd();
  EXPECT_EQ(CurrentBackEnd(), 0);  // a stale built-in flag would report 2 here
}

TEST_F(BackEndSwitch, ReleaseTwiceUnloadsOnceAndStaysAtNone) {
  for (int before : {1, 2}) {
    // Both rounds share the same checks, so the trace tells which start state a failure belongs
    // to.
    SCOPED_TRACE(before);
    if (before == 1) {
      Offer(Library::All);
      ASSERT_TRUE(BindPlatformLibrary());
      ASSERT_TRUE(StubLoaded());
    } else {
      ASSERT_TRUE(UseBuiltInBackEnd());
    }
    ReleaseBackEnd();
    EXPECT_EQ(CurrentBackEnd(), 0);
    EXPECT_FALSE(StubLoaded());
    ExpectNoBackEndStubs();
    // Nothing is bound any more, so this call must leave both the state and the loader as they
    // are.
    ReleaseBackEnd();
    EXPECT_EQ(CurrentBackEnd(), 0);
    EXPECT_FALSE(StubLoaded());
  }
}

TEST_F(BackEndSwitch, CompatibilityWarningIsSilencedBeforeLoading) {
  // Cleared first, so that a value found later was set by the bind and not inherited from the
  // environment of the test run.
  unsetenv("AVAHI_COMPAT_NOWARN");
  Offer(Library::All);
  ASSERT_TRUE(BindPlatformLibrary());
  const char* value = std::getenv("AVAHI_COMPAT_NOWARN");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "1");
}

// --- The look-up order ---

const std::vector<std::string> kRequiredNames = {
    "DNSServiceRefSockFD",    "DNSServiceProcessResult",   "DNSServiceRefDeallocate",     "DNSServiceEnumerateDomains",
    "DNSServiceRegister",     "DNSServiceAddRecord",       "DNSServiceUpdateRecord",      "DNSServiceRemoveRecord",
    "DNSServiceBrowse",       "DNSServiceResolve",         "DNSServiceCreateConnection",  "DNSServiceRegisterRecord",
    "DNSServiceQueryRecord",  "DNSServiceReconfirmRecord", "DNSServiceConstructFullName", "TXTRecordCreate",
    "TXTRecordDeallocate",    "TXTRecordSetValue",         "TXTRecordRemoveValue",        "TXTRecordGetLength",
    "TXTRecordGetBytesPtr",   "TXTRecordContainsKey",      "TXTRecordGetValuePtr",        "TXTRecordGetCount",
    "TXTRecordGetItemAtIndex"};

TEST(PlatformLibraryNames, AllTwentyFiveAreLookedUpInOrder) {
  std::vector<std::string> asked;
  std::array<void*, kPlatformLibraryNameCount> found{};
  // Only the address counts: any non-null pointer means "found". Being static, it needs no capture
  // in the lambda.
  static int marker;
  EXPECT_TRUE(LookUpPlatformLibraryNames(
      [&asked](const char* name) {
        asked.emplace_back(name);
        return static_cast<void*>(&marker);
      },
      found));
  // Comparing whole vectors covers count, order and repeats; one name asked for twice would make
  // 26 entries and fail.
  EXPECT_EQ(asked, kRequiredNames);
}

TEST(PlatformLibraryNames, FirstMissingNameEndsTheLookUps) {
  std::vector<std::string> asked;
  std::array<void*, kPlatformLibraryNameCount> found{};
  static int marker;
  EXPECT_FALSE(LookUpPlatformLibraryNames(
      [&asked](const char* name) {
        asked.emplace_back(name);
        return std::string(name) == "DNSServiceBrowse" ? nullptr : static_cast<void*>(&marker);
      },
      found));
  // DNSServiceBrowse has index 8, so nine names are asked for: the eight before it and the missing
  // one itself.
  const std::vector<std::string> expected(kRequiredNames.begin(), kRequiredNames.begin() + 9);
  EXPECT_EQ(asked, expected);
  // From the missing name onward the entries keep the null they were initialised with. Entries 0
  // to 7 are left unchecked.
  for (std::size_t i = 8; i < found.size(); ++i) EXPECT_EQ(found[i], nullptr) << i;
}

}  // namespace
}  // namespace quorvel
