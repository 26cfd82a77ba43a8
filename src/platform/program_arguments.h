// The program's parameters as UTF-8 text, the program path left out. Windows
// hands main() its parameters in the ANSI code page, which cannot hold every
// name; the wide command line can.
#pragma once

#include <string>
#include <vector>

namespace quorvel::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv);

// Text the program writes to a console shows as UTF-8 (Windows consoles
// otherwise read it in their own code page); a no-op elsewhere.
void UseUtf8ConsoleOutput();

}  // namespace quorvel::platform
