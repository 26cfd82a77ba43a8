/*
 * Keeps the settings in the registry itself: Open obtains one key handle, which State owns, and
 * each read or write is a direct call on that handle. Nothing is cached, so a read sees what other
 * programs have stored since. Failed reads and writes become SettingsError; the system's message
 * goes along as its Problem() for a write that the registry refused, while a failed read carries
 * none.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/settings_store.h"
#include "platform/wide_text_win.h"

namespace quorvel::platform {

namespace {

// A backslash would make a name two keys.
std::string KeyName(std::string_view name) {
  std::string part(name);
  std::ranges::replace(part, '\\', '_');
  // An empty name would leave two backslashes in a row in the path; "_" gives it a level of its
  // own.
  return part.empty() ? "_" : part;
}

std::string KeyPath(std::string_view company, std::string_view product) {
  return "Software\\" + KeyName(company) + "\\" + KeyName(product);
}

// LSTATUS holds a Win32 error code, which system_category turns into the system's own message on
// Windows.
std::string Naming(const std::string& keyPath, const char* doing, LSTATUS status) {
  return "the registry key HKEY_CURRENT_USER\\" + keyPath + " " + doing + ": " +
         std::system_category().message(static_cast<int>(status));
}

}  // namespace

// Open lets the registry write the handle straight into `key`, so each later return, early or not,
// closes it through this destructor. A null key means that nothing was opened.
struct SettingsKey::State {
  HKEY key = nullptr;
  ~State() {
    if (key != nullptr) RegCloseKey(key);
  }
};

std::optional<SettingsKey> SettingsKey::Open(std::string_view company, std::string_view product, bool canCreate,
                                             std::string* problem) {
  std::string ignored;
  std::string& why = problem != nullptr ? *problem : ignored;
  why.clear();
  const std::string keyPath = KeyPath(company, product);
  const std::wstring path = Widen(keyPath);
  auto state = std::make_unique<State>();
  LSTATUS status;
  // RegCreateKeyExW opens the key if it exists and makes it otherwise, so one call serves both.
  // Both rights are asked for, and there is no second try with fewer, unlike the branch below.
  if (canCreate) {
    status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &state->key, nullptr);
    if (status != ERROR_SUCCESS) {
      why = Naming(keyPath, "cannot be made", status);
      return std::nullopt;
    }
  } else {
    status = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &state->key);
    // A key the user may read but not change still gives its values.
    if (status == ERROR_ACCESS_DENIED)
      status = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &state->key);
    // Returns with `why` still empty, the sign for a key that is missing and may not be created.
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) {
      why = Naming(keyPath, "cannot be read", status);
      return std::nullopt;
    }
  }
  return SettingsKey(std::move(state));
}

SettingsKey::SettingsKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
SettingsKey::SettingsKey(SettingsKey&&) noexcept = default;
SettingsKey& SettingsKey::operator=(SettingsKey&&) noexcept = default;
SettingsKey::~SettingsKey() = default;

// A value of a type this program does not use counts as existing too, since DataType gives Other
// for it.
bool SettingsKey::ValueExists(std::string_view name) const { return DataType(name).has_value(); }

std::optional<RegistryDataType> SettingsKey::DataType(std::string_view name) const {
  DWORD type = 0;
  // With null data pointers the call reports the type alone. Any failure, not just a missing
  // value, ends as "no type".
  if (RegQueryValueExW(state_->key, Widen(name).c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
    return std::nullopt;
  if (type == REG_SZ) return RegistryDataType::String;
  if (type == REG_DWORD) return RegistryDataType::Integer;
  return RegistryDataType::Other;
}

std::string SettingsKey::ReadString(std::string_view name) const {
  const std::wstring wide = Widen(name);
  const auto invalid = [&name] { return SettingsError("Invalid data type for '" + std::string(name) + "'"); };
  DWORD type = 0;
  DWORD size = 0;
  // The value may change between the call that sizes it and the one that reads it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // A null buffer makes this call report the size in bytes. The type is tested here and again
    // after the second call, since the value may be replaced in between.
    if (RegQueryValueExW(state_->key, wide.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
      throw invalid();
    // The extra element covers an odd byte count, which the division rounds down, and keeps the
    // buffer from being empty. A stored "abc" with its terminator is 8 bytes, giving 4 + 1
    // elements.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    const LSTATUS status =
        RegQueryValueExW(state_->key, wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got);
    // The value grew after it was sized: start over with a new size. After four such rounds the
    // read fails like one of the wrong type.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || type != REG_SZ) throw invalid();
    // The stored terminator, if any, is not part of the text.
    std::wstring_view value(text.data(), got / sizeof(wchar_t));
    // Without a NUL, find gives npos and substr keeps the whole view. For "abc" the view has 4
    // elements and is cut to 3.
    value = value.substr(0, value.find(L'\0'));
    return Narrow(value);
  }
  throw invalid();
}

uint32_t SettingsKey::ReadInteger(std::string_view name) const {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  // A REG_DWORD can be stored with another length. A longer one fails with ERROR_MORE_DATA, a
  // shorter one is caught by the size test.
  if (RegQueryValueExW(state_->key, Widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    throw SettingsError("Invalid data type for '" + std::string(name) + "'");
  return value;
}

void SettingsKey::WriteString(std::string_view name, std::string_view value) {
  // A REG_SZ ends at its first NUL; a value holding one would come back cut.
  if (value.find('\0') != std::string_view::npos)
    throw SettingsError("Failed to set data for '" + std::string(name) + "'");
  const std::wstring text = Widen(value);
  // The size is in bytes and must count the terminator for REG_SZ: "abc" gives (3 + 1) * 2 = 8.
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      RegSetValueExW(state_->key, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  if (status != ERROR_SUCCESS) {
    throw SettingsError("Failed to set data for '" + std::string(name) + "'",
                        std::system_category().message(static_cast<int>(status)));
  }
}

void SettingsKey::WriteInteger(std::string_view name, uint32_t value) {
  const DWORD number = value;
  const LSTATUS status = RegSetValueExW(state_->key, Widen(name).c_str(), 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&number), sizeof number);
  if (status != ERROR_SUCCESS) {
    throw SettingsError("Failed to set data for '" + std::string(name) + "'",
                        std::system_category().message(static_cast<int>(status)));
  }
}

}  // namespace quorvel::platform
