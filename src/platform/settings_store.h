// The current user's settings of the program: one key of named, typed values
// under "Software\<maker>\<product>", as the registry holds them on Windows
// (HKEY_CURRENT_USER; strings REG_SZ, integers REG_DWORD).
// Elsewhere the key lives in $XDG_CONFIG_HOME/<maker>/<product>.reg in the
// REGEDIT4 text form (UTF-8), written whole through a temporary file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/registry_file.h"

namespace quorvel::platform {

// A failed read or write; what() is the text shown to the user, Problem()
// what kept the file from being written, naming it ("<path> is a symbolic
// link"), when that was the cause.
class SettingsError : public std::runtime_error {
 public:
  explicit SettingsError(const std::string& what, std::string problem = {})
      : std::runtime_error(what), problem_(std::move(problem)) {}
  const std::string& Problem() const { return problem_; }

 private:
  std::string problem_;
};

#if !defined(_WIN32)
// The file that holds the key of that maker and product; empty when the user
// has no configuration folder. A "/" in either name becomes "_". (Windows
// keeps the key in the registry itself.)
std::filesystem::path SettingsFilePath(std::string_view company, std::string_view product);

// Where a file that does not parse is kept before a new one replaces it.
std::filesystem::path UnparsedSettingsFilePath(const std::filesystem::path& file);
#endif

class SettingsKey {
 public:
  // Opens the key. With `canCreate` a missing key (or file) is created empty
  // at once. Nothing when the store cannot be read, or the key is missing and
  // cannot or may not be created; `problem` then says why, naming the file
  // (empty for a key that is missing and may not be created). The file is
  // never read or written through a symbolic link. A file with lines that do
  // not parse is copied to UnparsedSettingsFilePath before the first write.
  static std::optional<SettingsKey> Open(std::string_view company, std::string_view product, bool canCreate,
                                         std::string* problem = nullptr);

  SettingsKey(SettingsKey&&) noexcept;
  SettingsKey& operator=(SettingsKey&&) noexcept;
  ~SettingsKey();

  bool ValueExists(std::string_view name) const;
  std::optional<RegistryDataType> DataType(std::string_view name) const;

  // Throw SettingsError "Invalid data type for '<name>'" when the value is
  // missing or of another type.
  std::string ReadString(std::string_view name) const;
  uint32_t ReadInteger(std::string_view name) const;

  // Store the value at once. Throw SettingsError "Failed to set data for
  // '<name>'" when it cannot be stored; the stored key then stays as it was.
  // A file that is a link or another user's is left alone.
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, uint32_t value);

 private:
  struct State;
  explicit SettingsKey(std::unique_ptr<State> state);
  const RegistryValue& Read(std::string_view name, RegistryDataType type) const;
  void Write(RegistryValue value);
  // Writes the file; an empty text when it worked, else why not.
  std::string Store(const RegistryFile& contents);
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::platform
