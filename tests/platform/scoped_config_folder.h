// A private configuration folder and locale for one test: XDG_CONFIG_HOME
// points into a fresh temporary folder, and LC_ALL, LC_MESSAGES and LANG are
// set as given; everything is put back afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace quorvel::testing {

// The environment belongs to the whole process, so nested objects must end in reverse order for
// the first values to come back.
class ScopedConfigFolder {
 public:
  ScopedConfigFolder() {
    // mkdtemp overwrites the six X's in place, so it needs this writable string and not a
    // temporary.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-config-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    for (const char* name : {"XDG_CONFIG_HOME", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = getenv(name);
      // An unset variable is kept as nullopt, apart from one set to empty, so the destructor knows
      // when to unset.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    setenv("XDG_CONFIG_HOME", Folder().c_str(), 1);
    SetLocale(std::nullopt, std::nullopt, "en_US.UTF-8");
  }
  ~ScopedConfigFolder() {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    // The overload with an error code reports a failed removal there, where the other would throw
    // out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScopedConfigFolder(const ScopedConfigFolder&) = delete;
  ScopedConfigFolder& operator=(const ScopedConfigFolder&) = delete;

  // The constructor does not create this folder; it appears with the first WriteFile or when the
  // tested code makes it.
  std::filesystem::path Folder() const { return root_ / "config"; }

  // Here nullopt unsets a variable while "" leaves it set but empty. Call it while an object is
  // alive, or the change outlasts the test.
  static void SetLocale(std::optional<std::string> all, std::optional<std::string> messages,
                        std::optional<std::string> lang) {
    const std::pair<const char*, std::optional<std::string>> values[] = {
        {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
    for (const auto& [name, value] : values) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

  void WriteFile(const std::filesystem::path& relative, const std::string& bytes) const {
    const auto path = Folder() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // A file that cannot be opened gives nullopt, an empty one gives "".
  std::optional<std::string> ReadFile(const std::filesystem::path& relative) const {
    std::ifstream in(Folder() / relative, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quorvel::testing
