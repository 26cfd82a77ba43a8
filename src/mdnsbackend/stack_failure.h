// Why the built-in stack cannot listen, kept once for the front-end: no
// interface that can carry multicast, the group refused on every one, or the
// stack's thread ended on an error. The front-end says it once, in words.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvel {

// The reason when no interface is up that can carry multicast; the window
// says it in its own words.
inline constexpr const char* kNoMulticastInterface = "no network interface is up and can carry multicast";

// Called by the stack; only the first reason of the run is kept.
void ReportStackFailure(const std::string& reason);
// The kept reason, handed out once per run.
std::optional<std::string> TakeStackFailure();
// Whether the stack has failed in this run (taken or not).
bool StackFailed();
// Runs on the reporting thread right after a reason is kept; it must not
// block. Installing an empty one removes it; the previous one is returned.
using StackFailureHandler = std::function<void()>;
StackFailureHandler SetStackFailureHandler(StackFailureHandler handler);
// For tests: forget what was reported.
void ResetStackFailures();

}  // namespace quorvel
