#include "platform/settings_store.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/config_folder.h"

namespace quorvel::platform {

namespace {

std::string FileNamePart(std::string_view name) {
  std::string part(name);
  std::ranges::replace(part, '/', '_');
  std::ranges::replace(part, '\0', '_');
  if (part.empty() || part == "." || part == "..") part = "_";
  return part;
}

std::string KeyPath(std::string_view company, std::string_view product) {
  return "HKEY_CURRENT_USER\\Software\\" + std::string(company) + "\\" + std::string(product);
}

}  // namespace

struct SettingsKey::State {
  std::filesystem::path file;
  std::string keyPath;
  RegistryFile contents;  // as last read from or written to the file

  RegistryKey& Key() { return *contents.Find(keyPath); }
  const RegistryKey& Key() const { return *const_cast<State*>(this)->contents.Find(keyPath); }
};

std::filesystem::path SettingsFilePath(std::string_view company, std::string_view product) {
  const std::filesystem::path folder = UserConfigFolder();
  if (folder.empty()) return {};
  return folder / FileNamePart(company) / (FileNamePart(product) + ".reg");
}

std::optional<SettingsKey> SettingsKey::Open(std::string_view company, std::string_view product, bool canCreate) {
  auto state = std::make_unique<State>();
  state->file = SettingsFilePath(company, product);
  state->keyPath = KeyPath(company, product);
  if (state->file.empty()) return std::nullopt;

  const FileContents read = ReadSmallFile(state->file);
  if (read.status == FileReadStatus::Unreadable) return std::nullopt;
  state->contents = ParseRegistryFile(read.bytes);
  if (state->contents.Find(state->keyPath) == nullptr) {
    if (!canCreate) return std::nullopt;
    state->contents.Add(state->keyPath);
    std::error_code ignored;
    std::filesystem::create_directories(state->file.parent_path(), ignored);
    if (!ReplaceFileContents(state->file, FormatRegistryFile(state->contents))) return std::nullopt;
  }
  return SettingsKey(std::move(state));
}

SettingsKey::SettingsKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
SettingsKey::SettingsKey(SettingsKey&&) noexcept = default;
SettingsKey& SettingsKey::operator=(SettingsKey&&) noexcept = default;
SettingsKey::~SettingsKey() = default;

bool SettingsKey::ValueExists(std::string_view name) const { return state_->Key().Find(name) != nullptr; }

std::optional<RegistryDataType> SettingsKey::DataType(std::string_view name) const {
  const RegistryValue* value = state_->Key().Find(name);
  if (value == nullptr) return std::nullopt;
  return value->type;
}

const RegistryValue& SettingsKey::Read(std::string_view name, RegistryDataType type) const {
  const RegistryValue* value = state_->Key().Find(name);
  if (value == nullptr || value->type != type) {
    throw SettingsError("Invalid data type for '" + std::string(name) + "'");
  }
  return *value;
}

std::string SettingsKey::ReadString(std::string_view name) const { return Read(name, RegistryDataType::String).text; }

uint32_t SettingsKey::ReadInteger(std::string_view name) const { return Read(name, RegistryDataType::Integer).number; }

void SettingsKey::Write(RegistryValue value) {
  const std::string name = value.name;
  RegistryFile updated = state_->contents;
  updated.Find(state_->keyPath)->Set(std::move(value));
  if (!ReplaceFileContents(state_->file, FormatRegistryFile(updated))) {
    throw SettingsError("Failed to set data for '" + name + "'");
  }
  state_->contents = std::move(updated);
}

void SettingsKey::WriteString(std::string_view name, std::string_view value) {
  if (!IsStorableString(value)) throw SettingsError("Failed to set data for '" + std::string(name) + "'");
  Write({std::string(name), RegistryDataType::String, std::string(value), 0});
}

void SettingsKey::WriteInteger(std::string_view name, uint32_t value) {
  Write({std::string(name), RegistryDataType::Integer, {}, value});
}

}  // namespace quorvel::platform
