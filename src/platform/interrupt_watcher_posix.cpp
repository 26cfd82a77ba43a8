#include "platform/interrupt_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace quorvel::platform {

struct InterruptWatcher::State {
  sigset_t watched{};
  std::atomic<bool> running{true};
  std::thread thread;
};

namespace {
void WatchLoop(const sigset_t& watched, const std::atomic<bool>& running, const std::function<void()>& on_interrupt) {
  // Wake now and then to notice the owner's stop; the watcher never keeps
  // the process alive.
  const timespec pass{0, 200'000'000};
  while (running.load()) {
    if (::sigtimedwait(&watched, nullptr, &pass) > 0 && on_interrupt) on_interrupt();
  }
}
}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt) : state_(std::make_unique<State>()) {
  sigemptyset(&state_->watched);
  sigaddset(&state_->watched, SIGINT);
  sigaddset(&state_->watched, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &state_->watched, nullptr);
  State* state = state_.get();
  state_->thread =
      std::thread([state, callback = std::move(on_interrupt)] { WatchLoop(state->watched, state->running, callback); });
}

InterruptWatcher::~InterruptWatcher() {
  state_->running.store(false);
  state_->thread.join();
  // The signals stay blocked: a second Ctrl-C during shut-down must not kill
  // the process half-way through its clean exit.
}

}  // namespace quorvel::platform
