/*
 * Feeds SRV and TXT records to a PendingResolveReply and checks when it says a reply or a loss is
 * due. Time is passed in by hand, so no test sleeps. OnSrv and OnTxt return true when a reply can
 * go out at once; otherwise MsUntilDue gives the wait left, 0 once due and -1 when nothing is
 * pending. The tests report what was sent through Delivered and LossDelivered, and later results
 * depend on those calls.
 */
#include "mdnsbackend/pending_resolve_reply.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// One TXT string in wire form: the length byte 3, then its three characters.
const std::uint8_t kTxt[] = {3, 'a', '=', 'b'};
constexpr std::int64_t kGrace = PendingResolveReply::kTxtGraceMs;

TEST(PendingResolveReply, SrvThenTxtRepliesAtOnceWithTheTxt) {
  PendingResolveReply p;
  EXPECT_FALSE(p.OnSrv("n._ipp._tcp.local.", "h.local.", 631, 1000));
  EXPECT_TRUE(p.OnTxt(kTxt, sizeof kTxt, true, 1010));
  p.Delivered();
  EXPECT_EQ(p.txt(), std::vector<std::uint8_t>(kTxt, kTxt + sizeof kTxt));
  EXPECT_EQ(p.MsUntilDue(1010), -1) << "no second, empty reply may follow";
}

TEST(PendingResolveReply, TxtThenSrvRepliesAtOnce) {
  PendingResolveReply p;
  EXPECT_FALSE(p.OnTxt(kTxt, sizeof kTxt, true, 0));
  EXPECT_EQ(p.MsUntilDue(0), -1) << "a TXT alone gives no reply";
  EXPECT_TRUE(p.OnSrv("n.", "h.", 1, 5));
  EXPECT_EQ(p.host(), "h.");
  EXPECT_EQ(p.port(), 1);
}

TEST(PendingResolveReply, SrvWithoutTxtFallsDueAfterTheGraceAndNotBefore) {
  PendingResolveReply p;
  EXPECT_FALSE(p.OnSrv("n.", "h.", 1, 1000));
  EXPECT_EQ(p.MsUntilDue(1000), kGrace);
  EXPECT_EQ(p.MsUntilDue(1000 + kGrace - 1), 1);
  EXPECT_EQ(p.MsUntilDue(1000 + kGrace), 0);
  // Long overdue still gives 0, not a negative count, since -1 means that nothing is due.
  EXPECT_EQ(p.MsUntilDue(1000 + 10 * kGrace), 0);
  EXPECT_FALSE(p.txt_known());
}

TEST(PendingResolveReply, SrvRefreshDoesNotPushTheDeadlineBack) {
  PendingResolveReply p;
  p.OnSrv("n.", "h.", 1, 1000);
  p.OnSrv("n.", "h.", 1, 1400);
  // The wait runs from the first SRV at 1000, so 400 ms of it are used up by 1400.
  EXPECT_EQ(p.MsUntilDue(1400), 1000 + kGrace - 1400);
}

TEST(PendingResolveReply, TxtArrivingAfterTheEmptyReplyGivesAReplyWithIt) {
  PendingResolveReply p;
  p.OnSrv("n.", "h.", 1, 0);
  p.Delivered();
  EXPECT_TRUE(p.OnTxt(kTxt, sizeof kTxt, true, 2000));
}

TEST(PendingResolveReply, RemovedTxtIsNotReportedAsKnown) {
  PendingResolveReply p;
  p.OnTxt(kTxt, sizeof kTxt, true, 0);
  // The false marks a removal, though the bytes are the same as those added.
  EXPECT_FALSE(p.OnTxt(kTxt, sizeof kTxt, false, 1));
  EXPECT_FALSE(p.txt_known());
  EXPECT_FALSE(p.OnSrv("n.", "h.", 1, 2)) << "waits for a TXT again";
  // The wait starts with the SRV at 2, not with the removal at 1.
  EXPECT_EQ(p.MsUntilDue(2), kGrace);
}

// A cache flush removes the old SRV record just before it adds the new one:
// only a removal that no new record follows is a loss.
TEST(PendingResolveReply, AnSrvGoneAfterAReplyFallsDueAsALossUnlessANewOneComes) {
  PendingResolveReply p;
  p.OnSrv("n.", "h.", 631, 0);
  EXPECT_TRUE(p.OnTxt(kTxt, sizeof kTxt, true, 0));
  p.Delivered();
  p.OnSrvGone("h.", 631, 100);
  EXPECT_TRUE(p.LossDue(100));
  EXPECT_EQ(p.MsUntilDue(100), 0);
  EXPECT_TRUE(p.OnSrv("n.", "h.", 8631, 100)) << "the new port is a reply";
  EXPECT_FALSE(p.LossDue(100));
  p.Delivered();
  // The SRV held by now is h. with port 8631, so this removal matches neither its host nor its
  // port.
  p.OnSrvGone("other.", 631, 200);
  EXPECT_FALSE(p.LossDue(200)) << "another SRV record of the instance";
  p.OnSrvGone("h.", 8631, 300);
  ASSERT_TRUE(p.LossDue(300));
  p.LossDelivered();
  EXPECT_EQ(p.MsUntilDue(300), -1);
  EXPECT_FALSE(p.Answered());
}

TEST(PendingResolveReply, AnSrvGoneBeforeAnyReplyIsNoLoss) {
  PendingResolveReply p;
  p.OnSrv("n.", "h.", 1, 0);
  p.OnSrvGone("h.", 1, 10);
  EXPECT_FALSE(p.LossDue(10));
  EXPECT_EQ(p.MsUntilDue(10), -1) << "nor is the reply without TXT due any more";
}

}  // namespace
}  // namespace quorvel
