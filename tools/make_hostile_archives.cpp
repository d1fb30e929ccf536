// Writes the table of hostile archives (the reader's table test uses the
// same one) into a directory, one file each, for tools/hostile-memory.sh.
//
//   make_hostile_archives DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/hostile_archives.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_hostile_archives DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  int index = 0;
  for (const auto& archive : velkorin::testing::HostileArchives()) {
    std::string name = std::to_string(index++) + "-";
    for (const char c : std::string(archive.name)) {
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    std::ofstream(dir / name, std::ios::binary) << archive.bytes;
  }
  return 0;
}
