// The walk of the blocks of a deflate made by libdeflate: zlib's inflate
// stops at each block's end (Z_BLOCK) and tells where it stopped to the
// bit, and the walk checks that the deflate gives back its input and reads
// each block's header, for the blocks PKUNZIP cannot inflate.
#pragma once

#include <cstdint>
#include <span>

namespace velkorin::archivers {

// Where the blocks of a deflate lie.
struct BlockWalk {
  std::uint64_t last_header = 0;  // the bit where the last block starts
  std::uint64_t end = 0;          // the bit after the last block
  bool pkunzip_takes = true;      // every block's header
};

// Walks `deflated`, the deflate of `input`, with the inflater this thread
// keeps. Throws std::logic_error when it does not give back its input, and
// std::bad_alloc when there is no memory for the inflater.
BlockWalk WalkBlocks(std::span<const std::uint8_t> input,
                     std::span<const std::uint8_t> deflated);

// Whether PKUNZIP can inflate every block of what libdeflate made of a
// small input. Mostly one block, whose header tells; else its blocks are
// walked.
bool PkunzipTakesEveryBlock(std::span<const std::uint8_t> input,
                            std::span<const std::uint8_t> deflated);

}  // namespace velkorin::archivers
