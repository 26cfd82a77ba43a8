// Where "fullservices.txt" goes: beside the program, as it always was, and
// where that folder is not the user's own to write (a program installed under
// /usr), in the user's data folder for the maker. Neither place is written
// through a symbolic link or over another user's file.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view kServiceListFileName = "fullservices.txt";

struct ServiceListingFolders {
  std::filesystem::path besideProgram;  // empty: unknown
  std::filesystem::path userData;       // empty: none
};

// The running program's folder, and $XDG_DATA_HOME/<maker>/ (by default
// ~/.local/share/<maker>/) for the maker its version resource names.
ServiceListingFolders OwnServiceListingFolders();

// Writes the listing into the first folder that takes it (the data folder is
// made when missing) and returns the file written, or an empty path. Why a
// place was passed over goes to the debug output, except a program folder
// that is not the user's own or takes no file while a data folder follows:
// that is how an installed program runs.
std::filesystem::path WriteServiceListing(std::string_view listing, const ServiceListingFolders& folders);

}  // namespace quorvel
