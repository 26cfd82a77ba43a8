// TVersionInfo: the version resource of a named program file, read once.
// Everything that names the program or its maker at run time comes from it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/version_block.h"

namespace quorvel {

// One entry of the translation list.
struct TTranslationRec {
  uint16_t LanguageID = 0;
  uint16_t CharsetID = 0;  // code page of the strings

  // The entry's four bytes read as one little-endian number.
  uint32_t TranslationID() const { return static_cast<uint32_t>(CharsetID) << 16 | LanguageID; }
};
using PTranslationRec = const TTranslationRec*;

// A list index outside the translation list; what() is
// "List index out of bounds (<index>)".
class EListError : public std::out_of_range {
 public:
  explicit EListError(int index);
};

class TVersionInfo {
 public:
  // Never fails: a file without a readable version resource gives an object
  // whose Valid is false.
  explicit TVersionInfo(const std::string& Filename);

  bool Valid() const { return FValid; }
  uint64_t FileVersion() const;
  uint64_t ProductVersion() const;
  uint32_t FileFlags() const;
  uint32_t OS() const;
  uint32_t FileType() const;
  uint32_t FileSubType() const;
  uint64_t FileDate() const;

  int32_t TranslationCount() const { return FTranslationCount; }
  PTranslationRec TranslationTable(int Index) const { return GetTranslationRec(Index); }
  uint16_t LanguageID(int Index) const { return GetTranslationRec(Index)->LanguageID; }
  uint16_t CharsetID(int Index) const { return GetTranslationRec(Index)->CharsetID; }
  std::string LanguageNames(int Index) const;

  // The string `Key` of the first translation; throws EListError(0) when the
  // object is invalid or has no translation list.
  std::string Strings(const std::string& Key) const { return GetString(Key, 0); }

  // `TranslationID` is the string table's eight-digit name, e.g. "040904E4".
  std::string GetString(const std::string& Key, const std::string& TranslationID) const;
  std::string GetString(const std::string& Key, uint16_t LanguageID, uint16_t CharsetID) const;
  std::string GetString(const std::string& Key, int Index) const;

  // Throws EListError when the object is invalid or Index is out of range.
  PTranslationRec GetTranslationRec(int Index) const;

  static std::string VersionToString(uint64_t Version);   // 1.0.4.7
  static std::string VersionToString2(uint64_t Version);  // 1.0.4 (7)
  static std::string VersionToString3(uint64_t Version);  // 1_0_4_7
  // Up to four dotted decimal numbers, the first in the top 16 bits; missing
  // ones are 0. Throws std::invalid_argument for a part that is no integer.
  static uint64_t StringToVersion(const std::string& Value);

 private:
  std::vector<uint8_t> FVersionBuffer;
  bool FValid = false;
  std::optional<platform::FixedFileInfo> FFileInfo;
  std::vector<TTranslationRec> FTranslationTable;
  int32_t FTranslationCount = 0;
};

// The string `Key` of the first translation, or the empty text for a file
// without a version resource or translation list (a program built without
// one, a test).
std::string VersionString(const TVersionInfo& info, const std::string& Key);

// "<ProductName> <VersionToString2(FileVersion)>" of the named program file,
// e.g. "Quorvel 1.0.4 (7)". Throws EListError when the file's version
// resource is missing or has no translation list.
std::string VersionBanner(const std::string& executable);

// The running program's maker ("CompanyName"), which names the folders of
// its files; empty, with the reason on the debug output, for a program file
// without a version resource.
std::string OwnMaker();

}  // namespace quorvel
