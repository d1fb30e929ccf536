// Writes the table of hostile archives (the reader's table test uses the
// same one) into a directory, one file each, for tools/hostile-memory.sh,
// and the archives of many entries: 500,000 in each refused one (44 MB),
// 1,000,000 in the sound one.
//
//   make_hostile_archives DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_archives.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_hostile_archives DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<velkorin::testing::HostileArchive> table =
      velkorin::testing::HostileArchives();
  for (auto& archive :
       velkorin::testing::ManyEntryArchives(500'000, 1'000'000)) {
    table.push_back(std::move(archive));
  }
  int index = 0;
  for (const auto& archive : table) {
    std::string name = std::to_string(index++) + "-";
    for (const char c : std::string(archive.name)) {
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    std::ofstream(dir / name, std::ios::binary) << archive.bytes;
  }
  return 0;
}
