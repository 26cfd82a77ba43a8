/*
 * Loads a file's version block once, in the constructor, and answers later queries from that copy.
 * The fixed numbers and the translation list are decoded up front, while strings are looked up in
 * the raw block on demand. A lookup by index goes through GetTranslationRec, which does the bounds
 * check, then builds the string table's name from the entry and queries the block by path.
 * Versions travel as one 64-bit number with four 16-bit parts, the first on top, which the static
 * converters turn to and from text. The free functions at the end differ in how they treat a
 * missing resource: empty text, an exception, or empty text with a debug message.
 */
#include "startup/version_info.h"

#include <cstdio>
#include <exception>
#include <limits>

#include "platform/debug_output.h"
#include "platform/executable_path.h"
#include "platform/language_name.h"
#include "platform/version_resource.h"

namespace quorvel {

namespace {

constexpr std::size_t kTranslationRecSize = 4;
constexpr int kVersionParts = 4;

std::string FormatListIndexError(int index) { return "List index out of bounds (" + std::to_string(index) + ")"; }

uint64_t Join(uint32_t high, uint32_t low) { return static_cast<uint64_t>(high) << 32 | low; }

// The format must hold exactly four %u, filled from the highest 16 bits down. Each part prints as
// at most five digits, so the formats used here fit the buffer with room to spare.
std::string FormatVersion(const char* format, uint64_t version) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>((version >> 48) & 0xFFFF),
                static_cast<unsigned>((version >> 32) & 0xFFFF), static_cast<unsigned>((version >> 16) & 0xFFFF),
                static_cast<unsigned>(version & 0xFFFF));
  return text;
}

// A decimal integer as a 32-bit signed number: leading blanks and a sign are
// allowed, nothing else.
int32_t ParseInteger(const std::string& text) {
  const auto invalid = [&text] { return std::invalid_argument("'" + text + "' is not a valid integer value"); };
  std::size_t pos = text.find_first_not_of(' ');
  // Empty or all-blank text has no digit to start from and is refused, as is a lone sign below.
  if (pos == std::string::npos) throw invalid();
  const bool negative = text[pos] == '-';
  if (text[pos] == '-' || text[pos] == '+') ++pos;
  if (pos == text.size()) throw invalid();
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') throw invalid();
    value = value * 10 + (text[pos] - '0');
    // Lets 2147483648 through, one above the maximum, because "-2147483648" needs it; the check
    // after the sign is applied refuses the positive one. Testing at each digit also keeps a long
    // text from overflowing the 64-bit value.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) throw invalid();
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) throw invalid();
  return static_cast<int32_t>(value);
}

std::vector<TTranslationRec> DecodeTranslations(std::span<const uint8_t> bytes) {
  // Only whole entries count; a trailing fragment is ignored.
  std::vector<TTranslationRec> table;
  for (std::size_t at = 0; at + kTranslationRecSize <= bytes.size(); at += kTranslationRecSize) {
    // The low byte comes first: 09 04 E4 04 gives language 0x0409 and charset 0x04E4.
    table.push_back(TTranslationRec{static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)),
                                    static_cast<uint16_t>(bytes[at + 2] | (bytes[at + 3] << 8))});
  }
  return table;
}

}  // namespace

EListError::EListError(int index) : std::out_of_range(FormatListIndexError(index)) {}

TVersionInfo::TVersionInfo(const std::string& Filename) {
  FVersionBuffer = platform::FileVersionInfo(Filename);
  if (FVersionBuffer.empty()) return;
  // Says only that a block was read. The fixed numbers and the translation list may each still be
  // absent, so the getters test FFileInfo rather than this flag.
  FValid = true;
  if (const auto root = platform::QueryFileVersionInfo(FVersionBuffer, "\\"); root && !root->text) {
    FFileInfo = platform::DecodeFixedFileInfo(root->bytes);
  }
  if (const auto list = platform::QueryFileVersionInfo(FVersionBuffer, "\\VarFileInfo\\Translation"); list) {
    FTranslationTable = DecodeTranslations(list->bytes);
    // The list of a block is at most 64 KiB, so the count fits.
    FTranslationCount = static_cast<int32_t>(FTranslationTable.size());
  }
}

uint64_t TVersionInfo::FileVersion() const {
  return FFileInfo ? Join(FFileInfo->dwFileVersionMS, FFileInfo->dwFileVersionLS) : 0;
}

uint64_t TVersionInfo::ProductVersion() const {
  return FFileInfo ? Join(FFileInfo->dwProductVersionMS, FFileInfo->dwProductVersionLS) : 0;
}

// Bits outside the mask are not defined by the file, so they read as 0.
uint32_t TVersionInfo::FileFlags() const { return FFileInfo ? FFileInfo->dwFileFlags & FFileInfo->dwFileFlagsMask : 0; }

uint32_t TVersionInfo::OS() const { return FFileInfo ? FFileInfo->dwFileOS : 0; }

uint32_t TVersionInfo::FileType() const { return FFileInfo ? FFileInfo->dwFileType : 0; }

uint32_t TVersionInfo::FileSubType() const { return FFileInfo ? FFileInfo->dwFileSubtype : 0; }

uint64_t TVersionInfo::FileDate() const {
  return FFileInfo ? Join(FFileInfo->dwFileDateMS, FFileInfo->dwFileDateLS) : 0;
}

std::string TVersionInfo::LanguageNames(int Index) const {
  return platform::VerLanguageName(GetTranslationRec(Index)->TranslationID());
}

std::string TVersionInfo::GetString(const std::string& Key, const std::string& TranslationID) const {
  // An unreadable file or an absent key gives empty text; only the overloads that take an index
  // can throw EListError.
  if (!FValid) return {};
  const auto value = platform::QueryFileVersionInfo(FVersionBuffer, "\\StringFileInfo\\" + TranslationID + "\\" + Key);
  return value && value->text ? platform::VersionText(*value) : std::string();
}

std::string TVersionInfo::GetString(const std::string& Key, uint16_t LanguageID, uint16_t CharsetID) const {
  char name[16];
  // Four upper-case hex digits each, zero-padded: 0x0409 and 0x04E4 give "040904E4".
  std::snprintf(name, sizeof name, "%.4X%.4X", static_cast<unsigned>(LanguageID), static_cast<unsigned>(CharsetID));
  return GetString(Key, std::string(name));
}

std::string TVersionInfo::GetString(const std::string& Key, int Index) const {
  const auto rec = GetTranslationRec(Index);
  return GetString(Key, rec->LanguageID, rec->CharsetID);
}

PTranslationRec TVersionInfo::GetTranslationRec(int Index) const {
  if (!FValid || Index < 0 || Index >= FTranslationCount) throw EListError(Index);
  // Points into this object's own table, so it must not be used after the object is gone.
  return &FTranslationTable[static_cast<std::size_t>(Index)];
}

std::string TVersionInfo::VersionToString(uint64_t Version) { return FormatVersion("%u.%u.%u.%u", Version); }

std::string TVersionInfo::VersionToString2(uint64_t Version) { return FormatVersion("%u.%u.%u (%u)", Version); }

std::string TVersionInfo::VersionToString3(uint64_t Version) { return FormatVersion("%u_%u_%u_%u", Version); }

uint64_t TVersionInfo::StringToVersion(const std::string& Value) {
  std::string rest = Value;
  uint64_t version = 0;
  int taken = 0;
  while (!rest.empty() && taken < kVersionParts) {
    const auto dot = rest.find('.');
    const auto part = static_cast<uint16_t>(ParseInteger(rest.substr(0, dot)));
    version |= static_cast<uint64_t>(part) << (16 * (kVersionParts - 1 - taken));
    ++taken;
    // A trailing dot leaves nothing and ends the loop, while "1..2" leaves ".2", whose empty first
    // part makes ParseInteger throw. Text after a fourth part is not read.
    rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
  }
  return version;
}

std::string VersionString(const TVersionInfo& info, const std::string& Key) {
  // Checked first because Strings would throw EListError(0) in both cases.
  if (!info.Valid() || info.TranslationCount() == 0) return {};
  return info.Strings(Key);
}

std::string VersionBanner(const std::string& executable) {
  const TVersionInfo info(executable);
  return info.Strings("ProductName") + " " + TVersionInfo::VersionToString2(info.FileVersion());
}

std::string OwnMaker() {
  // The lookup throws EListError when there is no translation list; catching std::exception here
  // keeps that from reaching the caller.
  try {
    return TVersionInfo(platform::ExecutablePath()).Strings("CompanyName");
  } catch (const std::exception& error) {
    platform::OutputDebugString(std::string("no maker for the program's folders: ") + error.what());
    return {};
  }
}

}  // namespace quorvel
