#include <windows.h>

#include <mutex>

#include "platform/interrupt_watcher.h"

namespace quorvel::platform {

// The console calls its control handler on a thread of its own, so the
// callback never runs inside the program's other threads.
struct InterruptWatcher::State {
  std::function<void()> on_interrupt;
};

namespace {

std::mutex watcher_lock;                          // guards watching; held while a callback runs
const std::function<void()>* watching = nullptr;  // the live watcher's callback

BOOL WINAPI ControlHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      std::lock_guard guard(watcher_lock);
      if (watching != nullptr && *watching) (*watching)();
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt) : state_(std::make_unique<State>()) {
  state_->on_interrupt = std::move(on_interrupt);
  {
    std::lock_guard guard(watcher_lock);
    watching = &state_->on_interrupt;
  }
  // An earlier watcher's end left Ctrl-C ignored.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(ControlHandler, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
  SetConsoleCtrlHandler(ControlHandler, FALSE);
  // A second Ctrl-C during shut-down must not end the process half-way
  // through its clean exit.
  SetConsoleCtrlHandler(nullptr, TRUE);
  std::lock_guard guard(watcher_lock);
  watching = nullptr;
}

}  // namespace quorvel::platform
