// Posted messages between threads, as the workers use them: a worker gets a
// target and a message identifier at start and posts to it without waiting;
// the target's owner handles the message on its own thread. Identifiers come
// from a process-wide table of registered names.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel {

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Must not block; called from any thread.
  virtual void Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

// The window handle of the workers: a target, or null for none.
using WindowHandle = MessageTarget*;

// Posts to target when it is not null. Never blocks.
void PostMessage(WindowHandle target, std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);

// The same name gives the same identifier (0xC000 and up) for the life of the process.
std::uint32_t RegisterWindowMessage(std::string_view name);

}  // namespace quorvel
