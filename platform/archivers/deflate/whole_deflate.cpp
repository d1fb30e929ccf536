#include "platform/archivers/deflate/whole_deflate.h"

#include <libdeflate.h>

#include <stdexcept>

#include "platform/archivers/deflate/block_walk.h"
#include "platform/archivers/deflate/thread_compressor.h"
#include "platform/archivers/deflate/zlib_deflate.h"

namespace velkorin::archivers {

// libdeflate: no streaming and no preset dictionary, so whole inputs or
// pieces on their own, but at level 9 faster than zlib and mostly smaller.
// A block without matches it gives a single distance code of length 0,
// which PKUNZIP 2.04g cannot inflate: what has such a block is deflated
// again with zlib (a few bytes more on a short text; on a file of 3-byte
// index records or a piece of a binary, 4 to 6 % more).
std::vector<std::uint8_t> DeflateWhole(std::span<const std::uint8_t> input,
                                       int level) {
  libdeflate_compressor& compressor = ThreadCompressor(level);
  std::vector<std::uint8_t> out(
      libdeflate_deflate_compress_bound(&compressor, input.size()));
  const std::size_t size = libdeflate_deflate_compress(
      &compressor, input.data(), input.size(), out.data(), out.size());
  if (size == 0) throw std::logic_error("deflate output bound");
  out.resize(size);
  if (!PkunzipTakesEveryBlock(input, out)) {
    out.resize(ZlibBound(input.size()));
    out.resize(DeflateWithZlib(input, level, true, out));
  }
  return out;
}

}  // namespace velkorin::archivers
