// The line of resolves waiting for their first answer, on a hand-moved
// clock: who may take a free turn, who is woken when one comes back, and the
// back-off of a place that gave its turn up.
#include "browse/resolver_turns.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browse/operation_retry.h"

namespace quorvel {
namespace {

class Line : public ::testing::Test {
 protected:
  ResolverTurns::Place Enter(const std::string& name) {
    return line_.Enter([this, name] { woken_.push_back(name); });
  }
  std::vector<std::string> TakeWoken() { return std::exchange(woken_, {}); }

  std::int64_t now_ms_ = 1000;
  ResolverTurns line_{2, [this] { return now_ms_; }};
  std::vector<std::string> woken_;
};

TEST_F(Line, FreeTurnsAreTakenAndTheRestWait) {
  ResolverTurns::Place a = Enter("a"), b = Enter("b"), c = Enter("c");
  EXPECT_TRUE(c.Take());
  EXPECT_TRUE(b.Take());
  EXPECT_TRUE(b.Take()) << "a place that holds a turn still holds it";
  EXPECT_FALSE(a.Take());
  EXPECT_TRUE(a.Crowded());
  EXPECT_EQ(line_.FreeTurns(), 0u);
}

// A free turn is for the first in line: the newest place, since a service
// published after a flood must not wait behind the flood's instances.
TEST_F(Line, ATurnGivenBackGoesToTheNewestWaitingPlace) {
  ResolverTurns::Place first = Enter("first"), second = Enter("second");
  ASSERT_TRUE(first.Take());
  ASSERT_TRUE(second.Take());
  ResolverTurns::Place older = Enter("older"), newer = Enter("newer");
  EXPECT_FALSE(older.Take());
  first.Done();
  EXPECT_EQ(TakeWoken(), std::vector<std::string>{"newer"});
  EXPECT_FALSE(older.Take()) << "the free turn is the newer place's";
  EXPECT_TRUE(newer.Take());
  EXPECT_FALSE(older.Take());
}

// A place that gave its turn up unanswered comes after every place that had
// fewer turns, and only after the retry back-off.
TEST_F(Line, AYieldedPlaceWaitsItsBackOffAndComesAfterTheFresh) {
  ResolverTurns::Place flood = Enter("flood"), other = Enter("other");
  ASSERT_TRUE(flood.Take());
  ASSERT_TRUE(other.Take());
  ResolverTurns::Place fresh = Enter("fresh");
  EXPECT_TRUE(flood.Crowded());
  flood.Yield();
  EXPECT_EQ(TakeWoken(), (std::vector<std::string>{"flood", "fresh"})) << "its owner notices, the next in line may take";
  EXPECT_FALSE(flood.Take()) << "within its back-off";
  now_ms_ += RetryWaitMs(1);
  EXPECT_FALSE(flood.Take()) << "the fresh place comes first";
  EXPECT_TRUE(fresh.Take());
  other.Done();
  EXPECT_TRUE(flood.Take());
  EXPECT_FALSE(flood.Crowded());
}

TEST_F(Line, AYieldedPlaceWaitsLongerEachTime) {
  ResolverTurns::Place a = Enter("a");
  const std::int64_t start = now_ms_;
  for (std::uint32_t yields = 1; yields <= 3; ++yields) {
    ASSERT_TRUE(a.Take());
    a.Yield();
    now_ms_ += RetryWaitMs(yields) - 1;
    EXPECT_FALSE(a.Take()) << yields;
    now_ms_ += 1;
  }
  EXPECT_EQ(now_ms_ - start, 1000 + 2000 + 4000);
}

TEST_F(Line, ATurnNotUsedGoesBackQuietlyAndThePlaceKeepsItsRank) {
  ResolverTurns::Place a = Enter("a"), b = Enter("b"), c = Enter("c");
  ASSERT_TRUE(c.Take());
  ASSERT_TRUE(b.Take());
  b.Return();
  EXPECT_TRUE(TakeWoken().empty()) << "the next one would be refused alike";
  EXPECT_FALSE(a.Take());
  EXPECT_TRUE(b.Take());
}

TEST_F(Line, LeavingGivesAHeldTurnBackAndWakesNoOneAfterwards) {
  auto holder = std::make_unique<ResolverTurns::Place>(Enter("holder"));
  ResolverTurns::Place other = Enter("other");
  ASSERT_TRUE(holder->Take());
  ASSERT_TRUE(other.Take());
  ResolverTurns::Place waiting = Enter("waiting");
  holder.reset();
  EXPECT_EQ(TakeWoken(), std::vector<std::string>{"waiting"});
  waiting.Leave();
  other.Done();
  EXPECT_TRUE(TakeWoken().empty());
  EXPECT_FALSE(waiting.Take());
  EXPECT_EQ(line_.FreeTurns(), 2u);
}

struct LimitCase {
  std::optional<std::size_t> limit;
  std::size_t turns;
};

TEST(ResolveTurnsFor, HalfTheOpenFileLimitAtTwoDescriptorsATurnWithinBounds) {
  const LimitCase cases[] = {{std::nullopt, kMaxResolveTurns}, {1u << 20, kMaxResolveTurns}, {256, 64},
                             {128, 32},                        {16, kMinResolveTurns}};
  for (const LimitCase& c : cases) EXPECT_EQ(ResolveTurnsFor(c.limit), c.turns) << c.limit.value_or(0);
}

}  // namespace
}  // namespace quorvel
