/*
 * Forwards posts to their target and hands out message identifiers from one shared table.
 */
#include "platform/window_message.h"

#include <map>
#include <mutex>
#include <string>

namespace quorvel {

void PostMessage(WindowHandle target, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (target != nullptr) target->Post(message, wparam, lparam);
}

std::uint32_t RegisterWindowMessage(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, std::uint32_t, std::less<>> table;
  std::lock_guard<std::mutex> guard(lock);
  auto it = table.find(name);
  if (it != table.end()) return it->second;
  // Entries are never removed, so the table's size is a fresh number: the first name gets 0xC000,
  // the second 0xC001.
  const auto id = static_cast<std::uint32_t>(0xC000 + table.size());
  table.emplace(std::string(name), id);
  return id;
}

}  // namespace quorvel
