/*
 * Turns the command line into a selected back-end: the arguments give a mode, the switch acts on
 * it, and mode and result together decide whether the user is warned.
 */
#include "startup/backend_choice.h"

#include "platform/message_box.h"
#include "startup/dns_sd.h"
#include "startup/forced_mode.h"

namespace quorvel {

const char* const kStartupWarningCaption = "DNSSD.DLL not found!";

std::string StartupWarningText(const std::string& productName) {
  return "You need to install Apple™  <Bonjour> for Windows™ before you can fully use " + productName + "!";
}

std::uint16_t ChooseBackEnd(const std::vector<std::string>& args, const std::string& productName) {
  const std::uint16_t mode = ForcedMode(args);
  const std::uint16_t result = SelectBackEnd(mode);
  // Those modes ask for no back-end at all, so having none is no surprise.
  if (result == kNoBackEnd && mode < kModeNoBackEnd) {
    // Only mode 3 gets here: modes 0, 1, 2 and 4 can end with the built-in stack, whose selection
    // always succeeds.
    platform::ShowMessageBox(kStartupWarningCaption, StartupWarningText(productName),
                             platform::MessageBoxIcon::Warning);
  }
  return result;
}

}  // namespace quorvel
