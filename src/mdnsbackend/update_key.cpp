/*
 * Keeps one process-wide update key behind a lock; readers get a copy, so a later change does not
 * affect them.
 */
#include "mdnsbackend/update_key.h"

#include <mutex>

namespace quorvel {

namespace {

std::mutex key_lock;
std::optional<TsigKey> update_key;

}  // namespace

void SetUpdateKey(std::optional<TsigKey> key) {
  std::lock_guard guard(key_lock);
  update_key = std::move(key);
}

std::optional<TsigKey> UpdateKey() {
  std::lock_guard guard(key_lock);
  return update_key;
}

}  // namespace quorvel
