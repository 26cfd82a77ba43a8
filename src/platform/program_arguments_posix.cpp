/*
 * Copies argv from its second entry on, byte for byte; an argc of zero gives an empty list.
 */
#include "platform/program_arguments.h"

namespace quorvel::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return argc > 0 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void UseUtf8ConsoleOutput() {}

}  // namespace quorvel::platform
