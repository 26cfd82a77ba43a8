// A worker whose DNS-SD start fails reports it; the first failure of the run
// is kept, the front-end's handler hears of it once and takes it once; a bad
// parameter is the name's fault, not the service's, and is not kept.
#include "browse/operation_failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "browse/service_type_browser.h"
#include "browse/instance_enumerator.h"
#include "fake_backend.h"
#include "recording_target.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::OpKind;

class OperationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = &FakeBackEnd::Install();
    ResetOperationFailures();
    SetOperationFailureHandler([this] { ++heard_; });
  }
  void TearDown() override {
    SetOperationFailureHandler({});
    ResetOperationFailures();
    EXPECT_EQ(fake_->LiveOps(), 0);
    fake_->Reset();
  }
  // Destroying a worker waits for its thread, so its start has been tried.
  void RunBrowser() { tBJBrowse(0, "", "_services._dns-sd._udp.local", &target_, 0xC001); }

  FakeBackEnd* fake_ = nullptr;
  testing::RecordingTarget target_;
  std::atomic<int> heard_{0};
};

TEST_F(OperationFailure, TheFirstFailureIsHeardOnceAndTakenOnce) {
  fake_->fail_query = kDNSServiceErr_Unknown;
  RunBrowser();
  EXPECT_EQ(heard_.load(), 1);
  fake_->fail_query = -65563;
  RunBrowser();
  EXPECT_EQ(heard_.load(), 1) << "a second failure reached the handler";
  EXPECT_EQ(TakeOperationFailure(), kDNSServiceErr_Unknown);
  EXPECT_EQ(TakeOperationFailure(), std::nullopt);
}

TEST_F(OperationFailure, ABadParameterIsNotAFailureOfTheService) {
  fake_->fail_query = kDNSServiceErr_BadParam;
  RunBrowser();
  EXPECT_EQ(heard_.load(), 0);
  EXPECT_EQ(TakeOperationFailure(), std::nullopt);
}

TEST_F(OperationFailure, StartingWellReportsNothing) {
  RunBrowser();
  EXPECT_EQ(heard_.load(), 0);
  EXPECT_EQ(TakeOperationFailure(), std::nullopt);
}

TEST_F(OperationFailure, TheEnumeratorsBrowseAndTheResolversResolveReportToo) {
  fake_->fail_browse = kDNSServiceErr_Unknown;
  {
    tBJEnum enumerator(0, "", "_ipp._tcp", bjIPBoth, &target_, 0xC002);
    ASSERT_TRUE(fake_->WaitUntil([this] { return heard_.load() == 1; }));
  }
  EXPECT_EQ(TakeOperationFailure(), kDNSServiceErr_Unknown);

  ResetOperationFailures();
  fake_->fail_browse = 0;
  fake_->fail_resolve = -65563;
  {
    tBJEnum enumerator(0, "", "_ipp._tcp", bjIPBoth, &target_, 0xC002);
    FakeOp* browse = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
    ASSERT_NE(browse, nullptr);
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
    ASSERT_TRUE(fake_->WaitUntil([this] { return heard_.load() == 2; }));
  }
  EXPECT_EQ(TakeOperationFailure(), -65563);
}

}  // namespace
}  // namespace quorvel
