// Starting an operation the back-end may refuse: asked again until it is
// taken, never again after a bad parameter, and while the back-end refuses,
// the other workers wait for their turn instead of each asking.
#include "browse/operation_retry.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(OperationRetry, RefusalsMakeOthersWaitForATurnAndASuccessOpensAgain) {
  int calls = 0;
  const auto refused = [&calls] {
    ++calls;
    return kDNSServiceErr_Unknown;
  };
  const auto taken = [&calls] {
    ++calls;
    return kDNSServiceErr_NoError;
  };
  WorkerStop stopped;
  stopped.Request();
  // Refused once; the stop ends the wait for the next try.
  EXPECT_FALSE(StartOperationWithRetry(stopped, refused));
  EXPECT_EQ(calls, 1);
  // Another worker, at once: not its turn yet, so it does not ask.
  EXPECT_FALSE(StartOperationWithRetry(stopped, refused));
  EXPECT_EQ(calls, 1);
  // A worker that waits gets the next turn, and its success opens the way.
  WorkerStop waiting;
  EXPECT_TRUE(StartOperationWithRetry(waiting, taken));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(StartOperationWithRetry(stopped, taken));
  EXPECT_EQ(calls, 3);
}

TEST(OperationRetry, ABadParameterIsNeverAskedAgain) {
  int calls = 0;
  WorkerStop running;
  EXPECT_FALSE(StartOperationWithRetry(running, [&calls] {
    ++calls;
    return kDNSServiceErr_BadParam;
  }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quorvel
