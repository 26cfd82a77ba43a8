/*
 * Forwards every call to one process-wide keeper, shared by the workers that report and the
 * front-end that takes.
 */
#include "browse/operation_failure.h"

#include <utility>

#include "platform/kept_once.h"

namespace quorvel {

namespace {

platform::KeptOnce<DNSServiceErrorType>& Kept() {
  // Constructed on the first call; should several threads arrive together, one builds it while the
  // others wait.
  static platform::KeptOnce<DNSServiceErrorType> kept;
  return kept;
}

}  // namespace

void ReportOperationFailure(DNSServiceErrorType code) {
  if (code == kDNSServiceErr_NoError || code == kDNSServiceErr_BadParam) return;
  Kept().Keep(code);
}

std::optional<DNSServiceErrorType> TakeOperationFailure() { return Kept().Take(); }

OperationFailureHandler SetOperationFailureHandler(OperationFailureHandler handler) {
  return Kept().SetHandler(std::move(handler));
}

void ResetOperationFailures() { Kept().Reset(); }

}  // namespace quorvel
