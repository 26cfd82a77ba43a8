/*
 * Rations a number of turns among entries that wait, hold or are done, all under one lock. A
 * waiting entry sits in line_ or, while its back-off runs, in aside_. No timer moves it over:
 * Promote does so when Take, Crowded or WakeFirst next runs after the time has come. Take makes a
 * waiting entry a holder; Yield, Done and Leave give a held turn back and wake the owners at the
 * head of line_, who must then call Take themselves.
 */
#include "browse/resolver_turns.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "browse/operation_retry.h"
#include "platform/file_limit.h"

namespace quorvel {

namespace {

constexpr std::size_t kDescriptorsPerWaitingResolve = 2;

std::int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::size_t ResolveTurnsFor(std::optional<std::size_t> open_file_limit) {
  if (!open_file_limit) return kMaxResolveTurns;
  // A limit of 100 gives 25 turns; 256 or more gives 64, and 8 gives 2, raised to 4.
  const std::size_t turns = *open_file_limit / 2 / kDescriptorsPerWaitingResolve;
  return std::clamp(turns, kMinResolveTurns, kMaxResolveTurns);
}

ResolverTurns::ResolverTurns(std::size_t turns, Clock clock) : clock_(std::move(clock)), turns_(turns) {}

ResolverTurns& ResolverTurns::Process() {
  static ResolverTurns line(ResolveTurnsFor(platform::OpenFileLimit()), &SteadyMs);
  return line;
}

ResolverTurns::Place ResolverTurns::Enter(Wake wake) {
  std::lock_guard guard(lock_);
  const std::uint64_t id = next_id_++;
  Entry& e = entries_[id];
  e.wake = std::move(wake);
  Line(id, e);
  return Place(this, id);
}

std::size_t ResolverTurns::FreeTurns() const {
  std::lock_guard guard(lock_);
  return Free();
}

void ResolverTurns::SetTurnsForTests(std::size_t turns) {
  std::lock_guard guard(lock_);
  // May fall below held_; Free then reports 0 until enough turns have come back.
  turns_ = turns;
  WakeFirst();
}

bool ResolverTurns::Take(std::uint64_t id) {
  std::lock_guard guard(lock_);
  Promote();
  const auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  Entry& e = it->second;
  if (e.state == State::kHolding) return true;
  const std::size_t free = Free();
  if (e.state != State::kWaiting || free == 0) return false;
  // Only the first places in line may take the free turns: one further back
  // waits even while a turn is free, since that turn is for one ahead of it.
  const Rank rank = RankOf(id, e);
  // With 2 free turns, only the first two ranks in line_ pass. A place still in aside_ is not
  // found here, so it is refused as well.
  std::size_t ahead = 0;
  auto at = line_.begin();
  for (; at != line_.end() && ahead < free && *at != rank; ++at) ++ahead;
  if (at == line_.end() || ahead >= free) return false;
  line_.erase(at);
  e.state = State::kHolding;
  ++held_;
  return true;
}

void ResolverTurns::Done(std::uint64_t id) {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  const bool held = e.state == State::kHolding;
  if (e.state == State::kWaiting) Unline(id, e);
  // Final for this place: Take refuses the state, and Yield and Return act only on holders.
  e.state = State::kDone;
  if (held) GiveBack();
}

void ResolverTurns::Yield(std::uint64_t id) {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.state != State::kHolding) return;
  Entry& e = it->second;
  ++e.turns_had;
  e.state = State::kWaiting;
  // The count was raised first, so the first yield waits 1000 ms and the third 4000 ms.
  e.not_before = clock_() + RetryWaitMs(e.turns_had);
  Line(id, e);
  // Line has just put this place aside, where WakeFirst does not look, so its owner has to be told
  // here.
  e.wake();
  GiveBack();
}

void ResolverTurns::Return(std::uint64_t id) {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.state != State::kHolding) return;
  // Nobody is woken: the turn could not be used for want of resources, and
  // the next place would fail alike; the owners' own retry comes soon.
  it->second.state = State::kWaiting;
  Line(id, it->second);
  --held_;
}

bool ResolverTurns::Crowded() {
  std::lock_guard guard(lock_);
  Promote();
  return Free() == 0 && !line_.empty();
}

void ResolverTurns::Leave(std::uint64_t id) {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  const State state = it->second.state;
  if (state == State::kWaiting) Unline(id, it->second);
  entries_.erase(it);
  if (state == State::kHolding) {
    GiveBack();
  } else if (state == State::kWaiting) {
    WakeFirst();  // it may have stood ahead of one that can take a free turn now
  }
}

void ResolverTurns::Line(std::uint64_t id, const Entry& e) {
  if (e.not_before > clock_()) {
    aside_.emplace(e.not_before, id);
  } else {
    line_.insert(RankOf(id, e));
  }
}

void ResolverTurns::Unline(std::uint64_t id, const Entry& e) {
  // The back-off may have ended without Promote having run, so both containers are searched
  // instead of judging by the clock.
  if (line_.erase(RankOf(id, e)) != 0) return;
  const auto [first, last] = aside_.equal_range(e.not_before);
  for (auto it = first; it != last; ++it)
    if (it->second == id) {
      aside_.erase(it);
      return;
    }
}

void ResolverTurns::Promote() {
  const std::int64_t now = clock_();
  while (!aside_.empty() && aside_.begin()->first <= now) {
    const std::uint64_t id = aside_.begin()->second;
    aside_.erase(aside_.begin());
    line_.insert(RankOf(id, entries_.at(id)));
  }
}

void ResolverTurns::GiveBack() {
  --held_;
  WakeFirst();
}

void ResolverTurns::WakeFirst() {
  Promote();
  const std::size_t free = Free();
  std::size_t woken = 0;
  // Ranks hold ~id, so inverting again recovers the key. A wake reserves nothing: a newer place
  // may take the turn first.
  for (auto at = line_.begin(); at != line_.end() && woken < free; ++at, ++woken) entries_.at(~at->second).wake();
}

}  // namespace quorvel
