/*
 * Checks how a service type such as "_ipp._tcp." turns into a lookup key and a description, and
 * how the table behind the lookups reaches the disk as a listing. LoadServiceDescriptions fills
 * the global ServiceDescriptions from resource and built-in lines and writes the listing into the
 * given folder; FreeServiceDescriptions drops the table again, so a test that loads also has to
 * free. Table text is UTF-8, while resource and listing hold code page 1252 bytes, which is why
 * order checks decode first. Later tests block the target folder or plant links and foreign files
 * to see where the listing goes.
 */
#include "browse/service_types.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "browse/case_fold.h"
#include "browse/code_page_1252.h"
#include "browse/service_listing_file.h"
#include "platform/planted_files.h"
#include "platform/resource.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // of our own.
    std::string pattern = (fs::temp_directory_path() / "quorvel-svc-XXXXXX").string();
    // On failure path_ stays empty, and a test would then build its paths relative to the working
    // directory.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    // Planted symlinks are removed as links; their targets are not followed.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Binary mode keeps CR LF and bytes above 127 exactly as stored. A file that cannot be opened
// reads as an empty string, so callers notice it only through their own checks.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits at CR LF only; the written listing must use no other line end.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Stopping at the end of the input means a final CR LF adds no empty line: "a\r\nb\r\n" gives
  // two lines, not three.
  while (start < bytes.size()) {
    const auto end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      // Text after the last CR LF still counts as a line, so "a\r\nb" also gives "a" and "b". A
      // test that cares about the final line end has to check it separately.
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Returns the raw lines, still in code page 1252, so they can be compared byte for byte with the
// file on disk. Decode them before comparing with table text or with kBuiltIn.
std::vector<std::string> ResourceLines() {
  const auto bytes = platform::LoadResource(kServiceListResource);
  return SplitCrLf(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The lines expected on top of the resource, spelled out here so that the listing's size can be
// worked out independently. A change to the built-in lines has to be repeated here, array size
// included, or the line count test fails.
constexpr std::array<std::string_view, 11> kBuiltIn = {
    "appletv-v2=Apple TV V2",
    "airplay=Apple Airplay",
    "bigbangbackgammon=Big Bang Backgammon",
    "bigbangcheckers=Big Bang Checkers",
    "clipboardsharing=ClipboardSharing",
    "gds_db=InterBase Database Remote Protocol",
    "netmonitorserver=Net Monitor Server",
    "presence_olpc=OLPC Presence",
    "pop_2_ambrosia=Pop-Pop",
    "profCastLicense=ProfCast",
    "WorldBook2004ST=World Book Encyclopedia",
};

// Gives every test its own folder and a newly loaded table. TearDown runs before folder_ is
// destroyed, so the table is gone before its folder is.
class LoadedDescriptions : public ::testing::Test {
 protected:
  void SetUp() override { LoadServiceDescriptions(folder_.path().string()); }
  void TearDown() override { FreeServiceDescriptions(); }
  fs::path ListingPath() const { return folder_.path() / std::string(kServiceListFileName); }

  TempFolder folder_;
};

// --- Lookups ---------------------------------------------------------------

struct LookupCase {
  // Full type as a browser would report it, with or without underscore, protocol and domain.
  const char* type;
  // Expected key, in the same letter case as the input; only the lookup ignores case.
  const char* key;
  // Expected description, or "" when the table has no line for the key.
  const char* description;
};

// Joins the loading fixture with WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test base.
class ServiceTypeLookup : public LoadedDescriptions, public ::testing::WithParamInterface<LookupCase> {};

// Where several lines share a key, the first in sorted order supplies the description.
// "gds_db=gds_db" sorts before "gds_db=InterBase..." since g comes before i once case is folded,
// so the resource line wins there, while for airplay the built-in "Apple" beats "Protocol".
TEST_P(ServiceTypeLookup, GivesKeyAndFirstSortedDescription) {
  EXPECT_EQ(ServiceTypeKey(GetParam().type), GetParam().key);
  EXPECT_EQ(ServiceTypeDescription(GetParam().type), GetParam().description);
}

// The key ends at the first dot, so "_printer._tcp.local." gives "printer" whatever follows. The
// lower-case worldbook2004st row has to find a built-in line written in mixed case.
INSTANTIATE_TEST_SUITE_P(
    Types, ServiceTypeLookup,
    ::testing::Values(LookupCase{"_ipp._tcp.", "ipp", "IPP (Internet Printing Protocol)"},
                      LookupCase{"_IPP._tcp.", "IPP", "IPP (Internet Printing Protocol)"},  // case must not matter
                      LookupCase{"ipp._tcp.", "ipp", "IPP (Internet Printing Protocol)"},   // no underscore
                      LookupCase{"_airplay._tcp.", "airplay", "Apple Airplay"},             // built-in sorts first
                      LookupCase{"_gds_db._tcp.", "gds_db", "gds_db"},                      // resource sorts first
                      LookupCase{"_appletv-v2._tcp.", "appletv-v2", "Apple TV V2"},         // built-in only
                      LookupCase{"_worldbook2004st._tcp.", "worldbook2004st", "World Book Encyclopedia"},
                      LookupCase{"_raop._tcp", "raop", "Remote Audio Output Protocol (AirTunes)"},
                      LookupCase{"_printer._tcp.local.", "printer", "spooler"},
                      LookupCase{"_qwzx._tcp.", "qwzx", ""},                  // unknown type
                      LookupCase{"", "", ""}, LookupCase{"_._tcp.", "", ""},  // empty key must not match anything
                      LookupCase{"_ipp", "ipp", "IPP (Internet Printing Protocol)"},  // no dot at all
                      LookupCase{"\xff\xfe._tcp.", "\xff\xfe", ""}));                 // malformed UTF-8

// The resource stores the ellipsis as the single byte 0x85; a lookup has to return it as U+2026 in
// UTF-8.
TEST_F(LoadedDescriptions, CutDescriptionDecodesTheEllipsis) {
  EXPECT_EQ(ServiceTypeDescription("_914c-g._tcp."), "Texas Instruments 914C/G Terminal IANA a\u2026");
}

TEST(ServiceTypeDescriptionWithoutTable, GivesEmptyTextBeforeLoadAndAfterFree) {
  // The table is global, so this clears whatever an earlier test may have left. It also means that
  // freeing has to work when nothing is loaded.
  FreeServiceDescriptions();
  EXPECT_EQ(ServiceTypeDescription("_ipp._tcp."), "");
  TempFolder folder;
  LoadServiceDescriptions(folder.path().string());
  EXPECT_EQ(ServiceTypeDescription("_ipp._tcp."), "IPP (Internet Printing Protocol)");
  FreeServiceDescriptions();
  EXPECT_EQ(ServiceTypeDescription("_ipp._tcp."), "");
}

// --- Trimming ------------------------------------------------------------

struct TrimCase {
  const char* in;
  const char* out;
};

// Each case runs once through the whole trim: blanks at both ends, then either a final dot or a
// final ".local", not both.
class TrimServiceTypeCases : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimServiceTypeCases, RemovesBlanksAndOneTrailingDomainPart) {
  EXPECT_EQ(TrimServiceType(GetParam().in), GetParam().out);
}

// "abcde" is one character shorter than ".local", so it checks that the suffix test copes with
// text shorter than the suffix. The "_x.localhost" row shows that ".local" counts only at the very
// end.
INSTANTIATE_TEST_SUITE_P(Texts, TrimServiceTypeCases,
                         ::testing::Values(TrimCase{"_ipp._tcp.", "_ipp._tcp"}, TrimCase{" _ipp._tcp ", "_ipp._tcp"},
                                           TrimCase{"\t_ipp._tcp\r\n", "_ipp._tcp"},  // every code <= 32 trims
                                           TrimCase{"_ipp._tcp.local", "_ipp._tcp"},
                                           TrimCase{"_ipp._tcp.local.", "_ipp._tcp.local"},  // only the dot goes
                                           TrimCase{"_ipp._tcp.LOCAL", "_ipp._tcp.LOCAL"},   // case-sensitive
                                           TrimCase{"abcde", "abcde"}, TrimCase{"", ""}, TrimCase{"   ", ""},
                                           TrimCase{".", ""}, TrimCase{".local", ""},
                                           // An earlier ".local" must not hide the trailing one.
                                           TrimCase{"_x.local._tcp.local", "_x.local._tcp"},
                                           TrimCase{"_x.localhost._tcp", "_x.localhost._tcp"}));

struct StripCase {
  const char* in;
  const char* out;
};

class StripLeadingUnderscoreCases : public ::testing::TestWithParam<StripCase> {};

// Blanks go first, otherwise the underscore in " _ipp " would not be at the front. Only one
// underscore is dropped, so "__ipp" keeps its second.
TEST_P(StripLeadingUnderscoreCases, TrimsAndDropsOneUnderscore) {
  EXPECT_EQ(StripLeadingUnderscore(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Texts, StripLeadingUnderscoreCases,
                         ::testing::Values(StripCase{"_ipp", "ipp"}, StripCase{" _ipp ", "ipp"},
                                           StripCase{"__ipp", "_ipp"}, StripCase{"ipp_", "ipp_"}, StripCase{"_", ""},
                                           StripCase{"", ""}));

// --- The table -----------------------------------------------------------

TEST(ServiceDescriptionTable, KeepsCaseInsensitiveOrderWhateverTheInsertionOrder) {
  ServiceDescriptionTable table;
  // The input is neither sorted nor in one letter case. A plain byte sort would put "Beta=B"
  // before "alpha=A", because capitals have lower codes.
  for (const char* line : {"zeta=Z", "Beta=B", "alpha=A", "ALPHA-2=A2", "gamma=G"}) table.Add(line);
  // Whole lines compare, so "-" (before "=") puts ALPHA-2 ahead of alpha.
  EXPECT_EQ(table.Lines(), (std::vector<std::string>{"ALPHA-2=A2", "alpha=A", "Beta=B", "gamma=G", "zeta=Z"}));
}

// Add returns whether the line was taken. Equality covers the whole line, name and description, so
// a second description for the same name is a new line.
TEST(ServiceDescriptionTable, SkipsLineEqualIgnoringCaseButKeepsDifferentDescriptions) {
  ServiceDescriptionTable table;
  EXPECT_TRUE(table.Add("ipp=Printing"));
  EXPECT_FALSE(table.Add("IPP=PRINTING"));
  EXPECT_TRUE(table.Add("ipp=Another"));
  EXPECT_EQ(table.Lines(), (std::vector<std::string>{"ipp=Another", "ipp=Printing"}));
  // Both lines name ipp, and "Another" sorts before "Printing", so it is the one found.
  EXPECT_EQ(table.Find("IPP"), "Another");
}

// A lookup may build an index, and a later Add must not leave it stale. Both kinds of stale answer
// are tried: an old first line for ipp and a remembered miss for raop.
TEST(ServiceDescriptionTable, IndexFollowsLinesAddedAfterALookup) {
  ServiceDescriptionTable table;
  table.Add("ipp=Printing");
  EXPECT_EQ(table.Find("ipp"), "Printing");
  EXPECT_EQ(table.Find("raop"), "");
  table.Add("ipp=Apple printing");  // sorts first: must take over
  table.Add("raop=Audio");
  EXPECT_EQ(table.Find("ipp"), "Apple printing");
  EXPECT_EQ(table.Find("raop"), "Audio");
}

// A line needs a non-empty name before "=" to be findable. If "=orphan" were indexed under the
// empty name, a type such as "_._tcp." would get its description.
TEST(ServiceDescriptionTable, LineWithoutEqualsNamesNothing) {
  ServiceDescriptionTable table;
  table.Add("ipp");
  table.Add("=orphan");
  EXPECT_EQ(table.Find("ipp"), "");
  EXPECT_EQ(table.Find(""), "");
}

// The first "=" ends the name, so "a=b=c" is name "a" with description "b=c".
TEST(ServiceDescriptionTable, DescriptionKeepsLaterEqualsSigns) {
  ServiceDescriptionTable table;
  table.Add("a=b=c");
  EXPECT_EQ(table.Find("A"), "b=c");
}

// --- The written listing -------------------------------------------------

TEST_F(LoadedDescriptions, ListingHoldsResourceAndBuiltInLinesLessDuplicates) {
  const auto resource = ResourceLines();
  // An ASSERT, because the sums below mean nothing if the resource was not read in full. The
  // number has to be updated whenever the resource gains or loses lines.
  ASSERT_EQ(resource.size(), 6877u);  // the committed registry snapshot
  std::size_t duplicates = 0;
  for (const std::string_view builtIn : kBuiltIn) {
    // Counts the resource lines that equal a built-in line when case is ignored, the same rule by
    // which Add refuses a line.
    duplicates += std::count_if(resource.begin(), resource.end(), [&](const std::string& line) {
      return text::CompareIgnoreCase(text::DecodeCodePage1252(std::as_bytes(std::span(line))), builtIn) == 0;
    });
  }
  const auto listing = SplitCrLf(ReadFile(ListingPath()));
  // Without any overlap this would be 6877 + 11 = 6888 lines; each duplicate takes one away.
  EXPECT_EQ(listing.size(), resource.size() + kBuiltIn.size() - duplicates);
  // The file and the table in memory have to agree as well, so no line is lost or added on the way
  // to disk.
  EXPECT_EQ(listing.size(), ServiceDescriptions->Lines().size());
}

TEST_F(LoadedDescriptions, ListingIsSortedWithCrLfAfterEveryLine) {
  const std::string bytes = ReadFile(ListingPath());
  ASSERT_TRUE(bytes.ends_with("\r\n"));
  const auto lines = SplitCrLf(bytes);
  for (const auto& line : lines) {
    // SplitCrLf leaves a lone CR or LF inside a line, which is how a wrong line end becomes
    // visible here.
    ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line end in: " << line;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto previous = text::DecodeCodePage1252(std::as_bytes(std::span(lines[i - 1])));
    const auto current = text::DecodeCodePage1252(std::as_bytes(std::span(lines[i])));
    // Strictly less, so two neighbours equal apart from case fail too. The lines are decoded
    // because the order is defined on the text, not on code page bytes.
    ASSERT_LT(text::CompareIgnoreCase(previous, current), 0) << previous << " / " << current;
  }
}

// Lines with the same name but different descriptions all stay in the listing, next to each other,
// and the first of them is the one a lookup returns.
TEST_F(LoadedDescriptions, ListingPutsBuiltInAirplayDirectlyBeforeRegistryAirplay) {
  const auto lines = SplitCrLf(ReadFile(ListingPath()));
  const auto first = std::find(lines.begin(), lines.end(), "airplay=Apple Airplay");
  ASSERT_NE(first, lines.end());
  ASSERT_NE(first + 1, lines.end());
  EXPECT_EQ(*(first + 1), "airplay=Protocol for streaming of audio/video content");
  const auto gds = std::find(lines.begin(), lines.end(), "gds_db=gds_db");
  ASSERT_NE(gds, lines.end());
  EXPECT_EQ(*(gds + 1), "gds_db=InterBase Database Remote Protocol");
}

TEST_F(LoadedDescriptions, ListingEncodesTheEllipsisBackToByte85) {
  const auto lines = SplitCrLf(ReadFile(ListingPath()));
  const std::string cut = "914c-g=Texas Instruments 914C/G Terminal IANA a\x85";
  EXPECT_NE(std::find(lines.begin(), lines.end(), cut), lines.end());
  const auto resource = ResourceLines();
  const auto endsInEllipsis = [](const std::string& line) { return line.ends_with('\x85'); };
  const auto cutInResource = std::count_if(resource.begin(), resource.end(), endsInEllipsis);
  // Pins the number of cut descriptions, so that the next comparison cannot pass with zero on both
  // sides.
  EXPECT_EQ(cutInResource, 135);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), endsInEllipsis), cutInResource);
  // The listing must not leak the table's UTF-8 form.
  EXPECT_EQ(ReadFile(ListingPath()).find("\xe2\x80\xa6"), std::string::npos);
}

TEST_F(LoadedDescriptions, EveryResourceLineIsWrittenUnchanged) {
  const auto listing = SplitCrLf(ReadFile(ListingPath()));
  std::vector<std::string> sortedListing = listing;
  // binary_search needs the order of its own byte comparison, and the listing is sorted ignoring
  // case, hence the sorted copy.
  std::sort(sortedListing.begin(), sortedListing.end());
  for (const auto& line : ResourceLines()) {
    // An exact byte match, so decoding and encoding must cancel out. It also means that the
    // resource's spelling is kept where a built-in line differs only in case.
    ASSERT_TRUE(std::binary_search(sortedListing.begin(), sortedListing.end(), line)) << line;
  }
}

TEST(ServiceDescriptionListingFile, ReplacesAnExistingLongerFile) {
  TempFolder folder;
  const fs::path path = folder.path() / std::string(kServiceListFileName);
  // If the file were overwritten without being cut, a tail of x would remain and the comparison
  // would fail. The temporary stream closes at the end of the statement, before the load.
  std::ofstream(path, std::ios::binary) << std::string(1'000'000, 'x');
  LoadServiceDescriptions(folder.path().string());
  // Renders the expected bytes from the loaded table, so it has to come before the free.
  EXPECT_EQ(ReadFile(path), ServiceDescriptionListing(*ServiceDescriptions));
  FreeServiceDescriptions();
}

// --- Start-up with a folder that cannot take the listing ------------------
// Tests run as root, which ignores permission bits, so the folders here are
// unwritable for reasons root cannot override.

enum class Unwritable { ParentIsAFile, ListingIsADirectory, FolderMissing };

class UnwritableFolder : public ::testing::TestWithParam<Unwritable> {};

// Failing to write the listing must cost only the file: loading may not throw, and lookups have to
// work as in a normal start.
TEST_P(UnwritableFolder, StartUpGoesOnAndTableStaysUsable) {
  TempFolder temp;
  fs::path folder;
  switch (GetParam()) {
    case Unwritable::ParentIsAFile:
      std::ofstream(temp.path() / "plain-file") << "x";
      // A plain file stands where a parent folder is needed, so "sub" can be neither opened nor
      // created.
      folder = temp.path() / "plain-file" / "sub";
      break;
    case Unwritable::ListingIsADirectory:
      folder = temp.path();
      // A directory already has the listing's name, so the folder is fine but the file cannot be
      // opened for writing.
      fs::create_directory(folder / std::string(kServiceListFileName));
      break;
    case Unwritable::FolderMissing: folder = temp.path() / "no" / "such" / "folder"; break;
  }
  EXPECT_NO_THROW(LoadServiceDescriptions(folder.string()));
  // An ASSERT, since lookups without a table return "" and would only blur the cause. Leaving
  // early here skips no cleanup, as there is nothing to free.
  ASSERT_NE(ServiceDescriptions, nullptr);
  EXPECT_EQ(ServiceTypeDescription("_ipp._tcp."), "IPP (Internet Printing Protocol)");
  EXPECT_EQ(ServiceTypeDescription("_airplay._tcp."), "Apple Airplay");
  EXPECT_FALSE(fs::is_regular_file(folder / std::string(kServiceListFileName)));
  FreeServiceDescriptions();
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableFolder,
                         ::testing::Values(Unwritable::ParentIsAFile, Unwritable::ListingIsADirectory,
                                           Unwritable::FolderMissing));

// --- Where the listing goes: beside the program, else the data folder ---

enum class Place { BesideProgram, UserData, Nowhere };

struct ListingCase {
  // Becomes part of the test name, so use letters and digits only. Titles containing "Another" are
  // skipped without root, so a case that gives files away needs that word.
  const char* title;
  // Prepares the folders before the write. Captureless lambdas convert to this plain function
  // pointer.
  void (*plant)(const fs::path& program, const fs::path& data, const fs::path& victim);
  Place written;
};

// Puts a link with the listing's name into the folder, pointing at the victim. The folder is
// created first because the data folder does not exist yet when a case is planted.
void LinkTo(const fs::path& victim, const fs::path& folder) {
  fs::create_directories(folder);
  fs::create_symlink(victim, folder / std::string(kServiceListFileName));
}

const ListingCase kListingCases[] = {
    {"ProgramFolderTakesIt", [](const fs::path&, const fs::path&, const fs::path&) {}, Place::BesideProgram},
    {"ProgramFolderOfAnotherUser", [](const fs::path& p, const fs::path&, const fs::path&) { testing::GiveAway(p); },
     Place::UserData},
    {"LinkBesideTheProgram", [](const fs::path& p, const fs::path&, const fs::path& v) { LinkTo(v, p); },
     Place::UserData},
    {"AnotherUsersFileBesideTheProgram",
     [](const fs::path& p, const fs::path&, const fs::path&) {
       testing::WriteBytes(p / std::string(kServiceListFileName), "theirs");
       // The file has to exist before it can be given away. The program folder itself stays ours,
       // so only the file's owner can rule this place out.
       testing::GiveAway(p / std::string(kServiceListFileName));
     },
     Place::UserData},
    {"LinksAtBothPlaces",
     [](const fs::path& p, const fs::path& d, const fs::path& v) {
       LinkTo(v, p);
       LinkTo(v, d);
     },
     Place::Nowhere},
    {"DataFolderIsALinkToAnotherUsersFolder",
     [](const fs::path& p, const fs::path& d, const fs::path& v) {
       // The link beside the program forces the fallback, so the data folder is what decides this
       // case.
       LinkTo(v, p);
       fs::create_directories(v.parent_path() / "theirs");
       testing::GiveAway(v.parent_path() / "theirs");
       // Creates only the parent, because the data path itself has to be free for the link made
       // next.
       fs::create_directories(d.parent_path());
       fs::create_directory_symlink(v.parent_path() / "theirs", d);
     },
     Place::Nowhere},
};

class ListingPlace : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingPlace, NeverWritesThroughALinkOrIntoAnotherUsersFile) {
  const ListingCase& c = GetParam();
  if (geteuid() != 0 && std::string(c.title).find("Another") != std::string::npos) {
    GTEST_SKIP() << "cannot give files away here";
  }
  TempFolder temp;
  const fs::path program = temp.path() / "bin";
  const fs::path data = temp.path() / "share" / "Maker";
  const fs::path victim = temp.path() / "victim";
  // The data folder is deliberately not created: in the UserData cases WriteServiceListing has to
  // make "share/Maker" itself.
  fs::create_directories(program);
  testing::WriteBytes(victim, "not to be overwritten");
  c.plant(program, data, victim);
  const std::string listing = "a=1\r\nb=2\r\n";
  // Folders are tried in the order given, program first. The result is the path written, or an
  // empty path when no place was acceptable.
  const fs::path written = WriteServiceListing(listing, {program, data});
  const fs::path expected = c.written == Place::BesideProgram ? program / std::string(kServiceListFileName)
                            : c.written == Place::UserData    ? data / std::string(kServiceListFileName)
                                                              : fs::path();
  EXPECT_EQ(written, expected);
  if (!expected.empty()) {
    EXPECT_EQ(testing::ReadBytes(expected), listing);
  }
  // Checked in every case, since a write through a planted link would show up here even if the
  // returned path looked right.
  EXPECT_EQ(testing::ReadBytes(victim), "not to be overwritten");
}

// Names each case by its title. These run as Plants/ListingPlace, so the plain TEST below can use
// the same suite name without the fixture.
INSTANTIATE_TEST_SUITE_P(Plants, ListingPlace, ::testing::ValuesIn(kListingCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(ListingPlace, WithoutAProgramFolderOnlyTheDataFolderIsTried) {
  TempFolder temp;
  const fs::path data = temp.path() / "new" / "Maker";
  // An empty folder path is skipped, not taken as the working directory.
  EXPECT_EQ(WriteServiceListing("x", {{}, data}), data / std::string(kServiceListFileName));
  // Exactly 0700 is expected for the created parent, so no group or other bits may be set.
  EXPECT_EQ(fs::status(temp.path() / "new").permissions(), fs::perms::owner_all) << "made for the user alone";
  // With no folders to try, the answer is the same empty path as for a failed write.
  EXPECT_EQ(WriteServiceListing("x", {}), fs::path());
}

}  // namespace
}  // namespace quorvel
