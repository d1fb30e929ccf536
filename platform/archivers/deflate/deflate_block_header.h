// The header of one block of raw deflate data, read as far as it tells
// whether PKUNZIP 2.04g can inflate the block: its inflater needs at least
// two distance codes of non-zero length in every dynamic block, even one
// that has no match (zlib's deflate always gives two; libdeflate gives a
// block without matches a single distance code of length 0).
#pragma once

#include <cstdint>
#include <span>

namespace velkorin::archivers {

enum class BlockType { kStored = 0, kFixed = 1, kDynamic = 2 };

struct BlockHeader {
  bool last = false;
  BlockType type = BlockType::kStored;
  int distance_codes = 0;  // dynamic: those of non-zero length
};

// Reads the header of the block that starts at bit `bit` of `data` (bit 0
// is the low bit of the first byte). Throws std::logic_error when it runs
// past the data or is no block header.
BlockHeader ReadBlockHeader(std::span<const std::uint8_t> data,
                            std::uint64_t bit);

// Whether PKUNZIP 2.04g can inflate a block of this header.
inline bool PkunzipTakes(const BlockHeader& header) {
  return header.type != BlockType::kDynamic || header.distance_codes >= 2;
}

}  // namespace velkorin::archivers
