/*
 * Passes each call on to one shared KeptOnce object, which holds the reason and the handler.
 */
#include "mdnsbackend/stack_failure.h"

#include "platform/kept_once.h"

namespace quorvel {

namespace {

// Built on first use, so a report made during static initialisation finds it ready, and C++ guards
// the construction between threads.
platform::KeptOnce<std::string>& Kept() {
  static platform::KeptOnce<std::string> kept;
  return kept;
}

}  // namespace

void ReportStackFailure(const std::string& reason) { Kept().Keep(reason); }

std::optional<std::string> TakeStackFailure() { return Kept().Take(); }
bool StackFailed() { return Kept().Kept(); }
StackFailureHandler SetStackFailureHandler(StackFailureHandler handler) {
  return Kept().SetHandler(std::move(handler));
}
void ResetStackFailures() { Kept().Reset(); }

}  // namespace quorvel
