#include "browse/operation_failure.h"

#include <mutex>
#include <utility>

namespace quorvel {

namespace {

struct FailureState {
  std::mutex lock;
  bool kept = false;    // a failure was kept in this run
  bool taken = false;   // and handed to the front-end
  DNSServiceErrorType code = kDNSServiceErr_NoError;
  OperationFailureHandler handler;
};

FailureState& State() {
  static FailureState state;
  return state;
}

}  // namespace

void ReportOperationFailure(DNSServiceErrorType code) {
  if (code == kDNSServiceErr_NoError || code == kDNSServiceErr_BadParam) return;
  FailureState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.kept) return;
  state.kept = true;
  state.code = code;
  // Under the lock, so that a handler being replaced is never called afterwards.
  if (state.handler) state.handler();
}

std::optional<DNSServiceErrorType> TakeOperationFailure() {
  FailureState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.kept || state.taken) return std::nullopt;
  state.taken = true;
  return state.code;
}

OperationFailureHandler SetOperationFailureHandler(OperationFailureHandler handler) {
  FailureState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return std::exchange(state.handler, std::move(handler));
}

void ResetOperationFailures() {
  FailureState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.kept = false;
  state.taken = false;
  state.code = kDNSServiceErr_NoError;
}

}  // namespace quorvel
