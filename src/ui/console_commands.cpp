#include "ui/console_commands.h"

namespace quorvel {

std::optional<int> RunConsoleCommand(const std::vector<std::string>&) { return std::nullopt; }

}  // namespace quorvel
