/*
 * Writes the service listing to disk, trying the program's folder first and the user's data folder
 * second. OwnServiceListingFolders supplies both candidates, and an empty path for either one
 * means that place is skipped. WriteServiceListing returns at its first success, so one call
 * leaves the listing in one place at most.
 */
#include "browse/service_listing_file.h"

#include <string>

#include "platform/atomic_file.h"
#include "platform/config_folder.h"
#include "platform/debug_output.h"
#include "platform/executable_path.h"
#include "startup/version_info.h"

namespace quorvel {

namespace {

void SayNotWritten(const std::filesystem::path& file, const std::string& problem) {
  platform::OutputDebugString(std::string(kServiceListFileName) + " not written: " + file.string() + " " + problem);
}

}  // namespace

ServiceListingFolders OwnServiceListingFolders() {
  ServiceListingFolders folders;
  folders.besideProgram = platform::ExecutableFolder();
  const std::string maker = OwnMaker();
  const std::filesystem::path data = platform::UserDataFolder();
  // An unknown maker or data folder leaves userData empty, which turns off the second attempt.
  if (!maker.empty() && !data.empty()) folders.userData = data / platform::PathComponent(maker);
  return folders;
}

std::filesystem::path WriteServiceListing(std::string_view listing, const ServiceListingFolders& folders) {
  // A listing for the user to read: no need to wait for the disk.
  const platform::ReplaceOptions options{.privateToUser = false, .flush = false, .temporaryEnding = {}};
  if (!folders.besideProgram.empty()) {
    const std::filesystem::path file = folders.besideProgram / kServiceListFileName;
    const platform::FileWriteResult written = platform::ReplaceFileContents(file, listing, options);
    if (written) return file;
    // This decides only whether to log: whatever the status, control goes on to the data folder. A
    // refused folder is still logged when userData is empty, because no second attempt follows it.
    const bool installed = written.status == platform::FileWriteStatus::FolderRefused && !folders.userData.empty();
    if (!installed) SayNotWritten(file, written.problem);
  }
  if (folders.userData.empty()) return {};
  const std::filesystem::path file = folders.userData / kServiceListFileName;
  if (!platform::CreateUserFolders(folders.userData)) {
    SayNotWritten(file, "has no folder: it cannot be made");
    return {};
  }
  const platform::FileWriteResult written = platform::ReplaceFileContents(file, listing, options);
  if (written) return file;
  SayNotWritten(file, written.problem);
  return {};
}

}  // namespace quorvel
