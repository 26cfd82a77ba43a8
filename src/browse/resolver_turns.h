// Turns for resolves that wait for their first answer. Such a resolve holds
// descriptors (its operation, its thread's wake handle) while it waits, and
// instances that never resolve (a host announcing thousands of pointers to
// nothing) must not hold them all: at most a few resolves wait at once,
// process-wide, and the rest wait in line. The line puts the instances that
// had the fewest turns first and, among those, the newest, so that a service
// published after a flood is asked after at once. A resolve that has had no
// answer for a few seconds gives its turn up while others wait, and may take
// another only after the retry back-off (operation_retry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace quorvel {

// Resolves waiting at once at most, and at least, whatever the open-file limit.
inline constexpr std::size_t kMaxResolveTurns = 64;
inline constexpr std::size_t kMinResolveTurns = 4;
// How long a resolve waits for its answer before it gives its turn up to
// instances waiting in line, and how often it looks again after that.
inline constexpr std::uint32_t kResolveAnswerWaitMs = 3000;
inline constexpr std::uint32_t kResolveTurnCheckMs = 1000;

// The turns that an open-file limit allows (none: no limit): a waiting
// resolve holds two descriptors, and half the limit stays for the rest.
std::size_t ResolveTurnsFor(std::optional<std::size_t> open_file_limit);

class ResolverTurns {
 public:
  // Tells a place's owner that its place may take a turn now. Runs under
  // the line's lock: it must not block or call back into the line.
  using Wake = std::function<void()>;
  using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic

  ResolverTurns(std::size_t turns, Clock clock);
  // The process's line, sized by its open-file limit.
  static ResolverTurns& Process();

  // One instance's place in line; it leaves the line when destroyed.
  class Place {
   public:
    Place() = default;
    Place(ResolverTurns* line, std::uint64_t id) : line_(line), id_(id) {}
    ~Place() { Leave(); }
    Place(Place&& other) noexcept : line_(std::exchange(other.line_, nullptr)), id_(other.id_) {}
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // True when the place holds a turn: it took one now or held one.
    bool Take() const { return line_ != nullptr && line_->Take(id_); }
    // The resolve is over (answered, stopped, or ended for good): the turn
    // goes to the next in line.
    void Done() const {
      if (line_ != nullptr) line_->Done(id_);
    }
    // The resolve gives its turn up unanswered: the place waits in line again
    // after the back-off, and its owner is woken to notice.
    void Yield() const {
      if (line_ != nullptr) line_->Yield(id_);
    }
    // A turn taken but not used (the resolver could not start): back, quietly.
    void Return() const {
      if (line_ != nullptr) line_->Return(id_);
    }
    // Whether others wait in line for a turn that none is free to give.
    bool Crowded() const { return line_ != nullptr && line_->Crowded(); }
    // Out of line for good; no wake reaches the owner after this returns.
    void Leave() {
      if (line_ != nullptr) std::exchange(line_, nullptr)->Leave(id_);
    }

   private:
    ResolverTurns* line_ = nullptr;
    std::uint64_t id_ = 0;
  };

  // A new instance's place: no turn had, the newest.
  Place Enter(Wake wake);

  std::size_t FreeTurns() const;
  // For tests: the turns in all, those held included.
  void SetTurnsForTests(std::size_t turns);

 private:
  enum class State : std::uint8_t { kWaiting, kHolding, kDone };
  // In line: the fewest turns had first, then the newest (the largest id).
  using Rank = std::pair<std::uint32_t, std::uint64_t>;  // turns had, ~id
  struct Entry {
    Wake wake;
    State state = State::kWaiting;
    std::uint32_t turns_had = 0;
    std::int64_t not_before = 0;  // while waiting: back in line from then on
  };

  bool Take(std::uint64_t id);
  void Done(std::uint64_t id);
  void Yield(std::uint64_t id);
  void Return(std::uint64_t id);
  bool Crowded();
  void Leave(std::uint64_t id);

  static Rank RankOf(std::uint64_t id, const Entry& e) { return {e.turns_had, ~id}; }
  // Puts a waiting place in line, or aside until its back-off ends.
  void Line(std::uint64_t id, const Entry& e);
  void Unline(std::uint64_t id, const Entry& e);
  // Places whose back-off ended join the line.
  void Promote();
  // A turn given back: the owners of the places that may take one are woken.
  void GiveBack();
  void WakeFirst();
  std::size_t Free() const { return turns_ > held_ ? turns_ - held_ : 0; }

  const Clock clock_;
  mutable std::mutex lock_;
  std::size_t turns_;
  std::size_t held_ = 0;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> entries_;
  std::set<Rank> line_;                            // waiting, back-off over
  std::multimap<std::int64_t, std::uint64_t> aside_;  // waiting out a back-off
};

}  // namespace quorvel
