// Starting a worker's thread. At the process's thread limit the system
// refuses; that must never end the program: the start reports false (and the
// limit, once) and the caller tries again later.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace quorvel {

// Starts the thread; `worker` names it in the debug line that says what ended
// it, should its body end on an exception.
bool StartWorkerThread(std::thread& thread, std::string worker, std::function<void()> body);

// For tests: the next `count` starts fail as if the system had refused them.
void FailNextThreadStartsForTests(int count);

}  // namespace quorvel
