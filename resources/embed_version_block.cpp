// Build step: takes the version block out of a compiled resource file and
// writes it as C source whose array lands in an ELF section of its own, where
// the version reader finds it in the program file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/version_resource_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input.res> <output.c>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> res{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto block = quorvel::platform::VersionBlockFromRes(res);
  if (block.empty()) {
    std::fprintf(stderr, "%s: no version resource in %s\n", argv[0], argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "/* Made by embed_version_block from " << argv[1] << "; do not edit. */\n"
      << "__attribute__((section(\"" << quorvel::platform::kVersionSectionName << "\"), used, aligned(4)))\n"
      << "static const unsigned char version_block[" << block.size() << "] = {";
  for (std::size_t i = 0; i < block.size(); ++i) {
    out << (i % 16 == 0 ? "\n  " : " ") << static_cast<unsigned>(block[i]) << ",";
  }
  out << "\n};\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
