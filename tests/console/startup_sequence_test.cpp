/*
 * Checks the order in which start-up units are started and stopped, also when one of them fails.
 * Constructing a StartupSequence runs the starts in list order, and leaving its scope runs the
 * stops in reverse. The first tests use made-up steps that write to a log; the later ones run the
 * program's real steps and look at the globals these set and clear.
 */
#include "console/startup_sequence.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/quit_message.h"
#include "mdnsbackend/network_startup.h"
#include "platform/window_message.h"
#include "startup/dns_sd.h"

namespace quorvel {
namespace {

// The steps hold the log by reference, so it must outlive the sequence. The default failAt of -1
// matches no step.
std::vector<StartupStep> Recording(std::vector<std::string>& log, int failAt = -1) {
  std::vector<StartupStep> steps;
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    steps.push_back({n,
                     [&log, n, i, failAt] {
                       // Throws before logging, so a failed unit leaves no start entry.
                       if (i == failAt) throw std::runtime_error("start " + n);
                       log.push_back("start " + n);
                     },
                     [&log, n] { log.push_back("stop " + n); }});
  }
  return steps;
}

TEST(StartupSequence, StopsInReverseOfStarting) {
  std::vector<std::string> log;
  { StartupSequence sequence(Recording(log)); }
  const std::vector<std::string> expected = {"start 0", "start 1", "start 2", "start 3",
                                             "stop 3",  "stop 2",  "stop 1",  "stop 0"};
  EXPECT_EQ(log, expected);
}

TEST(StartupSequence, FailedStartStopsOnlyTheStartedUnits) {
  std::vector<std::string> log;
  // Step 2 throws, so step 3 is not reached. The object was never complete and its destructor does
  // not run, yet units 1 and 0 must still be stopped.
  EXPECT_THROW(StartupSequence sequence(Recording(log, 2)), std::runtime_error);
  const std::vector<std::string> expected = {"start 0", "start 1", "stop 1", "stop 0"};
  EXPECT_EQ(log, expected);
}

TEST(ProgramStartup, UnitsComeInTheirOrder) {
  std::vector<std::string> names;
  for (const StartupStep& step : ProgramStartupSteps()) names.push_back(step.name);
  const std::vector<std::string> expected = {"network", "dns_sd", "service_descriptions", "language", "quit_message"};
  EXPECT_EQ(names, expected);
}

TEST(ProgramStartup, RegistersQuitMessageAndReleasesBackEndAtShutDown) {
  {
    StartupSequence sequence(ProgramStartupSteps());
    EXPECT_EQ(CurrentBackEnd(), 0);
    EXPECT_EQ(QuitMessageName(), OwnProductName() + "Quit");
    EXPECT_NE(QuitMessage, 0u);
    // Registering the same name again must give the same number.
    EXPECT_EQ(QuitMessage, RegisterWindowMessage(OwnProductName() + "Quit"));
    ASSERT_TRUE(UseBuiltInBackEnd());
  }
  EXPECT_EQ(CurrentBackEnd(), 0);
  EXPECT_TRUE(LocalHostName.empty()) << "network clean-up did not run";
}

}  // namespace
}  // namespace quorvel
