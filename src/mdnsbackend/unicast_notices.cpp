/*
 * Keeps one process-wide list of texts for the user, under a single lock: reporters add to it and
 * wake the handler, and the front-end takes it away whole.
 */
#include "mdnsbackend/unicast_notices.h"

#include <mutex>
#include <set>
#include <utility>

namespace quorvel {

namespace {

struct Notices {
  std::mutex lock;
  std::set<std::string> said;
  std::vector<std::string> waiting;
  // Runs with the lock held, so it must not call the functions below, which take the same lock.
  UnicastNoticeHandler handler;
};

Notices& All() {
  static Notices notices;
  return notices;
}

}  // namespace

void ReportUnicastNotice(const std::string& key, const std::string& text) {
  Notices& n = All();
  std::lock_guard guard(n.lock);
  // The key stays in said after its text is taken, so a later report with it is dropped.
  if (!n.said.insert(key).second) return;
  n.waiting.push_back(text);
  // Under the lock, so that a handler being replaced is never called afterwards.
  if (n.handler) n.handler();
}

std::vector<std::string> TakeUnicastNotices() {
  Notices& n = All();
  std::lock_guard guard(n.lock);
  return std::exchange(n.waiting, {});
}

UnicastNoticeHandler SetUnicastNoticeHandler(UnicastNoticeHandler handler) {
  Notices& n = All();
  std::lock_guard guard(n.lock);
  return std::exchange(n.handler, std::move(handler));
}

void ResetUnicastNotices() {
  Notices& n = All();
  std::lock_guard guard(n.lock);
  n.said.clear();
  n.waiting.clear();
}

}  // namespace quorvel
