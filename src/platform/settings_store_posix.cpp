/*
 * Keeps the settings key as a text file: Open reads and parses it into State, and reads are then
 * answered from that copy in memory. For a write, Write changes a copy of the contents and hands
 * it to Store, which puts the whole file on disk and adopts the copy once that has worked. Memory
 * therefore matches the last successful read or write, and a change another process makes to the
 * file is not seen until the key is opened again.
 */
#include "platform/settings_store.h"

#include <utility>

#include "platform/atomic_file.h"
#include "platform/config_folder.h"

namespace quorvel::platform {

namespace {

std::string KeyPath(std::string_view company, std::string_view product) {
  return "HKEY_CURRENT_USER\\Software\\" + std::string(company) + "\\" + std::string(product);
}

std::string Naming(const std::filesystem::path& file, const std::string& problem) {
  return file.string() + " " + problem;
}

}  // namespace

struct SettingsKey::State {
  std::filesystem::path file;
  std::string keyPath;
  RegistryFile contents;  // as last read from or written to the file
  std::string unparsed;   // the file as read, while it holds lines that did not parse

  // Dereferences without a null test: Open hands out a SettingsKey only once keyPath is found in
  // the contents or has been added and stored.
  RegistryKey& Key() { return *contents.Find(keyPath); }
  const RegistryKey& Key() const { return *const_cast<State*>(this)->contents.Find(keyPath); }
};

std::filesystem::path SettingsFilePath(std::string_view company, std::string_view product) {
  const std::filesystem::path folder = UserConfigFolder();
  if (folder.empty()) return {};
  // The names are changed for the path alone; KeyPath takes them as given, so product "a/b" lives
  // in a_b.reg under a key still ending in "a/b".
  return folder / PathComponent(company) / (PathComponent(product) + ".reg");
}

std::filesystem::path UnparsedSettingsFilePath(const std::filesystem::path& file) {
  std::filesystem::path bad = file;
  // += adds to the last component, where /= would start a new one: tool.reg becomes tool.reg.bad
  // in the same folder.
  bad += ".bad";
  return bad;
}

std::optional<SettingsKey> SettingsKey::Open(std::string_view company, std::string_view product, bool canCreate,
                                             std::string* problem) {
  std::string ignored;
  std::string& why = problem != nullptr ? *problem : ignored;
  why.clear();
  auto state = std::make_unique<State>();
  state->file = SettingsFilePath(company, product);
  state->keyPath = KeyPath(company, product);
  if (state->file.empty()) {
    why = "there is no folder for settings: neither XDG_CONFIG_HOME nor a home folder is set";
    return std::nullopt;
  }

  FileContents read = ReadSmallFile(state->file, LinkHandling::Refuse);
  if (read.status == FileReadStatus::Unreadable) {
    why = Naming(state->file, read.problem);
    return std::nullopt;
  }
  state->contents = ParseRegistryFile(read.bytes);
  // Must follow the parse, since the move empties read.bytes.
  if (state->contents.unreadLines > 0) state->unparsed = std::move(read.bytes);
  SettingsKey key(std::move(state));
  if (key.state_->contents.Find(key.state_->keyPath) == nullptr) {
    // `why` was cleared above and is still empty here, which tells the caller the key is merely
    // missing.
    if (!canCreate) return std::nullopt;
    RegistryFile created = key.state_->contents;
    created.Add(key.state_->keyPath);
    why = key.Store(created);
    if (!why.empty()) return std::nullopt;
  }
  return key;
}

SettingsKey::SettingsKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here because unique_ptr needs the complete State to destroy it. A moved-from key holds
// no State, so it may only be destroyed or assigned to.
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

// The order protects the user's text: if the .bad copy fails, the settings file has not been
// touched. If the second write fails, `unparsed` is still set and the next Store makes the copy
// again.
std::string SettingsKey::Store(const RegistryFile& contents) {
  if (!CreateUserFolders(state_->file.parent_path())) {
    return Naming(state_->file.parent_path(), "cannot be made a folder");
  }
  // What did not parse is kept where the user can find it, before the new
  // file takes its place.
  if (!state_->unparsed.empty()) {
    const std::filesystem::path bad = UnparsedSettingsFilePath(state_->file);
    if (const FileWriteResult kept = ReplaceFileContents(bad, state_->unparsed); !kept) {
      return Naming(bad, kept.problem);
    }
  }
  if (const FileWriteResult written = ReplaceFileContents(state_->file, FormatRegistryFile(contents)); !written) {
    return Naming(state_->file, written.problem);
  }
  // Reached only after both writes worked. Clearing `unparsed` stops later writes from repeating
  // the .bad copy.
  state_->unparsed.clear();
  state_->contents = contents;
  return {};
}

void SettingsKey::Write(RegistryValue value) {
  // Copied first, because `value` is moved from before the error text may need its name.
  const std::string name = value.name;
  // Changing a copy leaves the contents in memory as they were when Store fails.
  RegistryFile updated = state_->contents;
  updated.Find(state_->keyPath)->Set(std::move(value));
  if (std::string problem = Store(updated); !problem.empty()) {
    throw SettingsError("Failed to set data for '" + name + "'", std::move(problem));
  }
}

void SettingsKey::WriteString(std::string_view name, std::string_view value) {
  // A refused text throws before Store is reached, so Problem() stays empty: no file was the
  // cause.
  if (!IsStorableString(value)) throw SettingsError("Failed to set data for '" + std::string(name) + "'");
  Write({std::string(name), RegistryDataType::String, std::string(value), 0});
}

void SettingsKey::WriteInteger(std::string_view name, uint32_t value) {
  Write({std::string(name), RegistryDataType::Integer, {}, value});
}

}  // namespace quorvel::platform
