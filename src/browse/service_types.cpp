/*
 * Builds the table of service descriptions, writes it out as a listing, and looks up the
 * description for a service type. Loading decodes the text resource to UTF-8, splits it into
 * lines, adds the built-in ones and stores the table in the global ServiceDescriptions. The
 * listing made from it goes back to code page 1252. Lookups reduce a type such as "_ipp._tcp." to
 * its key and search the same table, so they find nothing before a load or after
 * FreeServiceDescriptions.
 */
#include "browse/service_types.h"

#include <array>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "browse/code_page_1252.h"
#include "browse/service_listing_file.h"
#include "platform/debug_output.h"
#include "platform/resource.h"
#include "platform/utf8_text.h"

namespace quorvel {

// Null until a load and again after FreeServiceDescriptions, so test it before use. A second load
// replaces the table and invalidates references to the old one.
std::unique_ptr<ServiceDescriptionTable> ServiceDescriptions;

namespace {

// Types seen on networks that the IANA registry lacks or names differently.
// Added after the resource, so "airplay" and "gds_db" keep both lines.
constexpr std::array<std::string_view, 11> kBuiltInLines = {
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

unsigned char ByteAt(std::span<const std::byte> bytes, std::size_t i) {
  return std::to_integer<unsigned char>(bytes[i]);
}

bool StartsWith(std::span<const std::byte> bytes, std::initializer_list<unsigned char> mark) {
  if (bytes.size() < mark.size()) return false;
  std::size_t i = 0;
  for (const unsigned char byte : mark) {
    if (ByteAt(bytes, i++) != byte) return false;
  }
  return true;
}

std::string DecodeUtf8(std::span<const std::byte> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(raw.size());
  // NextCodePoint moves pos forward itself, hence the missing increment.
  for (std::size_t pos = 0; pos < raw.size();) text::AppendUtf8(out, text::NextCodePoint(raw, pos));
  return out;
}

std::string DecodeUtf16(std::span<const std::byte> bytes, bool bigEndian) {
  std::vector<std::uint16_t> units(bytes.size() / 2);  // an odd last byte is dropped
  for (std::size_t i = 0; i < units.size(); ++i) {
    const unsigned first = ByteAt(bytes, 2 * i);
    const unsigned second = ByteAt(bytes, 2 * i + 1);
    // The bytes 0x41 0x00 give 0x0041 in little-endian order, and 0x00 0x41 give the same unit in
    // big-endian order.
    units[i] = static_cast<std::uint16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
  }
  return text::Utf16ToUtf8(units);
}

std::unique_ptr<ServiceDescriptionTable> BuildTable() {
  auto table = std::make_unique<ServiceDescriptionTable>();
  AddServiceDescriptionLines(*table, DecodeServiceListText(platform::LoadResource(kServiceListResource)));
  // A built-in line that the resource already holds, ignoring case, is refused by Add. Where only
  // the descriptions differ, Find returns the one that sorts first, whichever was added first.
  for (const std::string_view line : kBuiltInLines) table->Add(std::string(line));
  return table;
}

// The cast matters where char is signed: bytes of 0x80 and above would be negative, count as
// blank, and be trimmed off UTF-8 text.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

void LoadServiceDescriptions() {
  ServiceDescriptions = BuildTable();
  // Without a known program folder the listing goes to the data folder, never
  // wherever the process happens to run. The listing is only for the user: a
  // place that cannot take it must not stop the program.
  WriteServiceListing(ServiceDescriptionListing(*ServiceDescriptions), OwnServiceListingFolders());
}

void LoadServiceDescriptions(const std::string& folder) {
  ServiceDescriptions = BuildTable();
  // The empty second path rules out the data folder, so only the given folder is tried.
  WriteServiceListing(ServiceDescriptionListing(*ServiceDescriptions), {folder, {}});
}

void FreeServiceDescriptions() { ServiceDescriptions.reset(); }

std::string DecodeServiceListText(std::span<const std::byte> bytes) {
  // A byte order mark selects the decoder and is cut off, so it does not become part of the first
  // line's name. Text without a mark is read as code page 1252.
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) return DecodeUtf8(bytes.subspan(3));
  if (StartsWith(bytes, {0xFF, 0xFE})) return DecodeUtf16(bytes.subspan(2), false);
  if (StartsWith(bytes, {0xFE, 0xFF})) return DecodeUtf16(bytes.subspan(2), true);
  return text::DecodeCodePage1252(bytes);
}

void AddServiceDescriptionLines(ServiceDescriptionTable& table, std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      // The last line needs no line break to be added.
      table.Add(std::string(text.substr(start)));
      return;
    }
    table.Add(std::string(text.substr(start, end - start)));
    start = end + 1;
    // Treats "\r\n" as one break. In "a=1\r\nb=2" end is 3 and start becomes 4, then 5; without
    // this step the "\n" would end an extra, empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

std::string ServiceDescriptionListing(const ServiceDescriptionTable& table) {
  std::string listing;
  for (const std::string& line : table.Lines()) {
    listing += text::EncodeCodePage1252(line);
    // Every line gets the ending, the last one included, whatever breaks the resource used.
    listing += "\r\n";
  }
  return listing;
}

std::string TrimControlAndBlank(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string TrimServiceType(std::string_view text) {
  std::string trimmed = TrimControlAndBlank(text);
  if (trimmed.empty()) return trimmed;
  if (trimmed.back() == '.') {
    trimmed.pop_back();
    return trimmed;
  }
  // Case-sensitive: the browser reports the domain as "local." exactly.
  constexpr std::string_view kLocal = ".local";
  if (trimmed.ends_with(kLocal)) trimmed.resize(trimmed.size() - kLocal.size());
  return trimmed;
}

std::string StripLeadingUnderscore(std::string_view text) {
  std::string trimmed = TrimControlAndBlank(text);
  if (!trimmed.empty() && trimmed.front() == '_') trimmed.erase(0, 1);
  return trimmed;
}

std::string ServiceTypeKey(std::string_view text) {
  if (text.empty()) return {};
  // "_ipp._tcp." is cut at its first dot to "_ipp" and gives "ipp". Without a dot, find returns
  // npos and substr keeps the whole text.
  return StripLeadingUnderscore(text.substr(0, text.find('.')));
}

std::string ServiceTypeDescription(std::string_view text) {
  // Exceptions end here, as a missing description is no reason to fail the caller. An empty result
  // can mean no table, no matching line or a failed lookup; only the last is logged.
  try {
    if (!ServiceDescriptions) return {};
    return ServiceDescriptions->Find(ServiceTypeKey(text));
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("no description looked up: ") + e.what());
  } catch (...) {
    platform::OutputDebugString("no description looked up: unknown error");
  }
  return {};
}

}  // namespace quorvel
