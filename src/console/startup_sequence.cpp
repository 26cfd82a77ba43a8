#include "console/startup_sequence.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "browse/service_types.h"
#include "console/language_state.h"
#include "console/quit_message.h"
#include "mdnsbackend/network_startup.h"
#include "platform/debug_output.h"
#include "platform/executable_path.h"
#include "startup/dns_sd.h"
#include "startup/version_info.h"

namespace quorvel {

StartupSequence::StartupSequence(std::vector<StartupStep> steps) : steps_(std::move(steps)) {
  try {
    for (; started_ < steps_.size(); ++started_) {
      if (steps_[started_].start) steps_[started_].start();
    }
  } catch (...) {
    StopStarted();
    throw;
  }
}

StartupSequence::~StartupSequence() { StopStarted(); }

void StartupSequence::StopStarted() {
  while (started_ > 0) {
    --started_;
    if (!steps_[started_].stop) continue;
    // A failing stop must not keep the units below it from stopping.
    try {
      steps_[started_].stop();
    } catch (const std::exception& e) {
      platform::OutputDebugString("start-up step " + steps_[started_].name + " did not stop: " + e.what());
    } catch (...) {
      platform::OutputDebugString("start-up step " + steps_[started_].name + " did not stop: unknown error");
    }
  }
}

std::string OwnProductName() {
  // Without a version resource the name is empty, the same in every copy, so
  // the quit message still matches between them.
  return VersionString(TVersionInfo(platform::ExecutablePath()), "ProductName");
}

std::vector<StartupStep> ProgramStartupSteps() {
  std::vector<StartupStep> steps;
  // 1. The socket library runs before any back-end instance exists and until
  //    every back-end has been released.
  steps.push_back({"network", [] { NetworkStartup(); }, [] { NetworkCleanup(); }});
  // 2. DNS-SD interface: no back-end until the program body selects one.
  steps.push_back({"dns_sd", [] { ReleaseBackEnd(); }, [] { ReleaseBackEnd(); }});
  // 3. Service-type descriptions: the table, and fullservices.txt beside the
  //    program.
  steps.push_back({"service_descriptions", [] { LoadServiceDescriptions(); }, [] { FreeServiceDescriptions(); }});
  // 4. Language state: records the user's default language here.
  steps.push_back({"language", [] { StartLanguageState(); }, {}});
  // 5. The quit message, registered in every start, including one that only
  //    asks another copy to quit.
  steps.push_back({"quit_message", [] { RegisterQuitMessage(OwnProductName()); }, {}});
  return steps;
}

}  // namespace quorvel
