// One piece of a deflate made in pieces: a chunk of the input deflated on
// its own by libdeflate, its blocks walked for a check and for where they
// end, ended as a sync flush ends it when others follow, or deflated again
// with zlib when it holds a block PKUNZIP cannot inflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/archivers/pool/worker_pool.h"

namespace velkorin::archivers {

// One chunk of the input and, once a task of the pool has done it, its
// deflate data.
struct Chunk {
  std::unique_ptr<std::uint8_t[]> input;
  std::uint64_t input_offset = 0;
  std::size_t input_size = 0;
  bool last = false;
  std::unique_ptr<std::uint8_t[]> output;
  std::size_t output_room = 0;  // what `output` holds
  std::size_t output_size = 0;
  std::uint64_t output_offset = 0;  // once the chunks before it are done
  std::uint32_t crc = 0;
  // Last: its destructor waits for the task before the buffers go.
  std::optional<TaskGroup> deflating;
};

// Deflates the chunk's input into its output (made larger when it must
// be), with the compressor this thread keeps, and takes its CRC-32. Throws
// std::bad_alloc when there is no memory for the compressor or the output.
void DeflateChunk(Chunk& chunk, int level);

}  // namespace velkorin::archivers
