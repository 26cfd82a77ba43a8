// The start-up and shut-down order of the program's units, run explicitly by
// the program body rather than left to the order of static initialisers.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvel {

struct StartupStep {
  std::string name;
  std::function<void()> start;
  std::function<void()> stop;  // may be empty
};

// Runs every step's start in order when constructed and the stops of the
// started steps in reverse order when destroyed. A start that throws stops the
// steps already started and the exception goes on to the caller.
class StartupSequence {
 public:
  explicit StartupSequence(std::vector<StartupStep> steps);
  ~StartupSequence();
  StartupSequence(const StartupSequence&) = delete;
  StartupSequence& operator=(const StartupSequence&) = delete;

 private:
  void StopStarted();
  std::vector<StartupStep> steps_;
  std::size_t started_ = 0;
};

// The program's own units, in their order: network, DNS-SD interface,
// service-type descriptions, language state, quit message.
std::vector<StartupStep> ProgramStartupSteps();

// The "ProductName" of the running program's version resource; empty when
// the file has none.
std::string OwnProductName();

}  // namespace quorvel
