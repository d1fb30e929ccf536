#include "platform/archivers/deflate/deflate_piece.h"

#include <libdeflate.h>
#include <zlib.h>

#include <span>
#include <stdexcept>

#include "platform/archivers/deflate/block_walk.h"
#include "platform/archivers/deflate/sync_flush_end.h"
#include "platform/archivers/deflate/thread_compressor.h"
#include "platform/archivers/deflate/zlib_deflate.h"

namespace velkorin::archivers {
namespace {

// Gives the chunk's output room for `room` bytes; never both buffers at
// once.
void MakeRoom(Chunk& chunk, std::size_t room) {
  if (chunk.output_room >= room) return;
  chunk.output.reset();
  chunk.output = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  chunk.output_room = room;
}

}  // namespace

// Each chunk on its own, with no dictionary of what came before it: a
// little larger than primed zlib pieces at each cut, but libdeflate at
// level 9 is twice as fast as zlib, and smaller on a message base's text.
void DeflateChunk(Chunk& chunk, int level) {
  libdeflate_compressor& compressor = ThreadCompressor(level);
  const std::size_t bound =
      libdeflate_deflate_compress_bound(&compressor, chunk.input_size);
  MakeRoom(chunk, bound + kSyncFlushRoom);
  const std::span<const std::uint8_t> input(chunk.input.get(),
                                            chunk.input_size);
  std::size_t size = libdeflate_deflate_compress(
      &compressor, input.data(), input.size(), chunk.output.get(), bound);
  if (size == 0) throw std::logic_error("deflate output bound");
  const BlockWalk walk = WalkBlocks(input, {chunk.output.get(), size});
  if (!walk.pkunzip_takes) {
    MakeRoom(chunk, ZlibBound(input.size()));
    size = DeflateWithZlib(input, level, chunk.last,
                           {chunk.output.get(), chunk.output_room});
  } else if (!chunk.last) {
    size = EndWithSyncFlush(walk.last_header, walk.end, chunk.output.get());
  }
  chunk.output_size = size;
  chunk.crc = static_cast<std::uint32_t>(
      crc32_z(crc32(0, nullptr, 0), input.data(), input.size()));
}

}  // namespace velkorin::archivers
