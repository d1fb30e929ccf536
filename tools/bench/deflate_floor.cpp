// The floor of an archive run: the same bytes deflated by libdeflate at
// level 9 in 1 MiB pieces on every core, no archive, nothing written. The
// files named on standard input, one path a line, are read whole and cut
// into pieces of their own (a small file is one piece); the pieces go to the
// archiver's worker pool in the order read.
//
//   deflate_floor < FILE-LIST
//
// Prints the bytes in and the bytes the pieces deflated to.
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/archivers/pool/worker_pool.h"

namespace {

constexpr std::size_t kPieceSize = std::size_t{1} << 20;

std::atomic<std::uint64_t> deflated_bytes{0};

void DeflatePiece(const std::vector<char>& file, std::size_t from) {
  thread_local libdeflate_compressor* compressor =
      libdeflate_alloc_compressor(9);
  const std::size_t size = std::min(kPieceSize, file.size() - from);
  std::vector<char> out(libdeflate_deflate_compress_bound(compressor, size));
  deflated_bytes += libdeflate_deflate_compress(compressor, file.data() + from,
                                                size, out.data(), out.size());
}

}  // namespace

int main() {
  using velkorin::archivers::TaskGroup;
  TaskGroup group;
  std::uint64_t total = 0;
  std::string path;
  while (std::getline(std::cin, path)) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    auto file = std::make_shared<std::vector<char>>(
        static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(file->data(), static_cast<std::streamsize>(file->size()));
    total += file->size();
    std::vector<std::function<void()>> pieces;
    for (std::size_t from = 0; from == 0 || from < file->size();
         from += kPieceSize) {
      pieces.push_back([file, from] { DeflatePiece(*file, from); });
    }
    group.Submit(std::move(pieces));
  }
  group.Wait();
  std::printf("%llu bytes in, %llu deflated\n",
              static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(deflated_bytes.load()));
  return 0;
}
