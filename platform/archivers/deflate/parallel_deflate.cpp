#include "platform/archivers/deflate/parallel_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/archivers/deflate/deflate_block_header.h"
#include "platform/archivers/deflate/raw_inflater.h"
#include "platform/archivers/deflate/sync_flush_end.h"
#include "platform/archivers/pool/worker_pool.h"
#include "platform/host/read_fully.h"

namespace velkorin::archivers {
namespace {

// In flight at most: the workers' chunks plus a few read ahead.
constexpr std::size_t kMostChunksInFlight = 20;
constexpr std::size_t kSmallestChunkSize = 64 * 1024;
constexpr std::size_t kLargestChunk = std::size_t{256} << 20;
constexpr int kMostThreads = 16;
constexpr std::size_t kCheckBufferSize = 64 * 1024;

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const {
    libdeflate_free_compressor(c);
  }
};

// The compressor this thread keeps for its next call at `level`.
libdeflate_compressor& ThreadCompressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor>
      compressor;
  thread_local int compressor_level = 0;
  if (!compressor || compressor_level != level) {
    compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    compressor_level = level;
  }
  return *compressor;
}

// Where the blocks of a deflate made by libdeflate lie, from a walk of them:
// zlib's inflate stops at each block's end (Z_BLOCK) and tells where it
// stopped to the bit, and the walk checks that the deflate gives back its
// input and reads each block's header.
struct BlockWalk {
  std::uint64_t last_header = 0;  // the bit where the last block starts
  std::uint64_t end = 0;          // the bit after the last block
  bool pkunzip_takes = true;      // every block's header
};

BlockWalk WalkBlocks(z_stream& inflater, std::uint8_t* check,
                     std::span<const std::uint8_t> input,
                     std::span<const std::uint8_t> deflated) {
  if (inflateReset(&inflater) != Z_OK) throw std::logic_error("inflate state");
  inflater.next_in = const_cast<std::uint8_t*>(deflated.data());
  inflater.avail_in = static_cast<uInt>(deflated.size());
  auto bit_position = [&] {
    const std::uint64_t taken = deflated.size() - inflater.avail_in;
    return taken * 8 - static_cast<std::uint64_t>(inflater.data_type & 63);
  };
  BlockWalk walk;  // the first block starts the deflate
  walk.pkunzip_takes = PkunzipTakes(ReadBlockHeader(deflated, 0));
  std::optional<std::uint64_t> end;
  std::size_t checked = 0;
  for (;;) {
    inflater.next_out = check;
    inflater.avail_out = static_cast<uInt>(kCheckBufferSize);
    const int status = inflate(&inflater, Z_BLOCK);
    const std::size_t got = kCheckBufferSize - inflater.avail_out;
    if (got > input.size() - checked ||
        std::memcmp(check, input.data() + checked, got) != 0) {
      throw std::logic_error("deflate does not give back its input");
    }
    checked += got;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) throw std::logic_error("deflate damaged");
    // Between blocks: after the last one, where the bits end (before
    // inflate skips to the byte's end); else where a block starts.
    if ((inflater.data_type & 128) != 0) {
      if ((inflater.data_type & 64) != 0) {
        end = bit_position();
      } else {
        walk.last_header = bit_position();
        walk.pkunzip_takes =
            walk.pkunzip_takes &&
            PkunzipTakes(ReadBlockHeader(deflated, walk.last_header));
      }
    }
  }
  if (!end || checked != input.size() || inflater.avail_in != 0) {
    throw std::logic_error("deflate does not give back its input");
  }
  walk.end = *end;
  return walk;
}

// What DeflateWithZlib may write: zlib's bound for its default window and
// memory, with room for a sync flush's end.
std::size_t ZlibBound(std::size_t size) {
  return compressBound(static_cast<uLong>(size)) + kSyncFlushRoom + 1;
}

// zlib's deflate of the whole input into `out` (of ZlibBound bytes), ended
// as a sync flush ends it or, at the end of the stream, with a last block.
// For what libdeflate writes a block PKUNZIP cannot inflate of: zlib gives
// every dynamic block two distance codes of non-zero length. Returns the
// size written.
std::size_t DeflateWithZlib(std::span<const std::uint8_t> input, int level,
                            bool ends_stream, std::span<std::uint8_t> out) {
  z_stream stream{};
  if (deflateInit2(&stream, std::clamp(level, 1, Z_BEST_COMPRESSION),
                   Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream,
                                                             deflateEnd);
  stream.next_in = const_cast<std::uint8_t*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, ends_stream ? Z_FINISH : Z_SYNC_FLUSH);
  // Room left over: the flush ended within it.
  if (status != (ends_stream ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 ||
      stream.avail_out == 0) {
    throw std::logic_error("deflate output bound");
  }
  return out.size() - stream.avail_out;
}

// Whether PKUNZIP can inflate every block of what libdeflate made of a
// small input. Mostly one block, whose header tells; else its blocks are
// walked, with the inflater this thread keeps.
bool PkunzipTakesEveryBlock(std::span<const std::uint8_t> input,
                            std::span<const std::uint8_t> deflated) {
  const BlockHeader first = ReadBlockHeader(deflated, 0);
  if (first.last) return PkunzipTakes(first);
  thread_local std::unique_ptr<RawInflater> inflater;
  thread_local std::unique_ptr<std::uint8_t[]> check;
  if (!inflater) {
    inflater = std::make_unique<RawInflater>();
    check = std::make_unique_for_overwrite<std::uint8_t[]>(kCheckBufferSize);
  }
  return WalkBlocks(**inflater, check.get(), input, deflated).pkunzip_takes;
}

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

// Each chunk on its own, with no dictionary of what came before it: a
// little larger than primed zlib pieces at each cut, but libdeflate at
// level 9 is twice as fast as zlib, and smaller on a message base's text.
// Walked with the inflater this thread keeps.
void DeflateChunk(Chunk& chunk, int level) {
  thread_local std::unique_ptr<RawInflater> inflater;
  thread_local std::unique_ptr<std::uint8_t[]> check;
  if (!inflater) {
    inflater = std::make_unique<RawInflater>();
    check = std::make_unique_for_overwrite<std::uint8_t[]>(kCheckBufferSize);
  }
  libdeflate_compressor& compressor = ThreadCompressor(level);
  const std::size_t bound =
      libdeflate_deflate_compress_bound(&compressor, chunk.input_size);
  if (chunk.output_room < bound + kSyncFlushRoom) {
    chunk.output_room = bound + kSyncFlushRoom;
    chunk.output =
        std::make_unique_for_overwrite<std::uint8_t[]>(chunk.output_room);
  }
  const std::span<const std::uint8_t> input(chunk.input.get(),
                                            chunk.input_size);
  std::size_t size = libdeflate_deflate_compress(
      &compressor, input.data(), input.size(), chunk.output.get(), bound);
  if (size == 0) throw std::logic_error("deflate output bound");
  const BlockWalk walk =
      WalkBlocks(**inflater, check.get(), input, {chunk.output.get(), size});
  if (!walk.pkunzip_takes) {
    const std::size_t room = ZlibBound(input.size());
    if (chunk.output_room < room) {
      chunk.output.reset();  // never both buffers at once
      chunk.output = std::make_unique_for_overwrite<std::uint8_t[]>(room);
      chunk.output_room = room;
    }
    size = DeflateWithZlib(input, level, chunk.last,
                           {chunk.output.get(), chunk.output_room});
  } else if (!chunk.last) {
    size = EndWithSyncFlush(walk.last_header, walk.end, chunk.output.get());
  }
  chunk.output_size = size;
  chunk.crc = static_cast<std::uint32_t>(
      crc32_z(crc32(0, nullptr, 0), input.data(), input.size()));
}

// Waits for the chunk's deflate and gives its output the place after the
// chunks before it; has the pool encrypt it there, when asked.
void Place(Chunk& chunk, std::uint64_t& output_end,
           const EncryptPiece& encrypt) {
  chunk.deflating->Wait();
  chunk.output_offset = output_end;
  output_end += chunk.output_size;
  if (encrypt && chunk.output_size > 0) {
    chunk.deflating->Submit([&chunk, &encrypt] {
      encrypt({chunk.output.get(), chunk.output_size}, chunk.output_offset);
    });
  }
}

}  // namespace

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

DeflateTotals Deflate(const ReadInput& read, const WriteOutput& write,
                      const DeflateOptions& options) {
  const int threads = std::clamp(options.threads, 1, kMostThreads);
  const std::size_t window = std::min<std::size_t>(
      static_cast<std::size_t>(threads) + 2, kMostChunksInFlight);
  const std::size_t chunk_size =
      std::clamp(options.chunk_size, kSmallestChunkSize, kLargestChunk);
  std::deque<std::unique_ptr<Chunk>> in_flight;
  // The buffers of chunks written, for the next ones: a file of gigabytes
  // passes through the same few megabytes, rather than through buffers
  // taken on one thread and given back on another, which the allocator's
  // per-thread arenas hold on to as the file goes on.
  std::vector<std::unique_ptr<Chunk>> spare;
  DeflateTotals totals;
  totals.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  // The first chunks of `in_flight` whose place is known; with a piece to
  // encrypt, one placed ahead of the one written, so that its encryption
  // runs on the pool while the one before it is written.
  const std::size_t ahead = options.encrypt_piece ? 1 : 0;
  std::size_t placed = 0;
  std::uint64_t placed_end = 0;
  bool input_ended = false;
  while (!input_ended || !in_flight.empty()) {
    while (!input_ended && in_flight.size() < window) {
      std::unique_ptr<Chunk> chunk;
      if (spare.empty()) {
        chunk = std::make_unique<Chunk>();
        chunk->input =
            std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
      } else {
        chunk = std::move(spare.back());
        spare.pop_back();
      }
      chunk->input_size = dos::ReadFully(read, chunk->input.get(), chunk_size);
      chunk->last = input_ended = chunk->input_size < chunk_size;
      chunk->input_offset = totals.size;
      totals.size += chunk->input_size;
      if (!chunk->deflating) chunk->deflating.emplace();
      chunk->deflating->Submit([&chunk = *chunk, level = options.level] {
        DeflateChunk(chunk, level);
      });
      in_flight.push_back(std::move(chunk));
    }
    while (placed < in_flight.size() && placed <= ahead) {
      Place(*in_flight[placed++], placed_end, options.encrypt_piece);
    }
    Chunk& oldest = *in_flight.front();
    oldest.deflating->Wait();
    totals.crc = static_cast<std::uint32_t>(crc32_combine(
        totals.crc, oldest.crc, static_cast<z_off_t>(oldest.input_size)));
    if (options.tell_piece) {
      options.tell_piece({oldest.input_offset, totals.compressed_size,
                          oldest.input_size, oldest.crc});
    }
    if (oldest.output_size > 0) {
      write({oldest.output.get(), oldest.output_size});
      totals.compressed_size += oldest.output_size;
    }
    spare.push_back(std::move(in_flight.front()));
    in_flight.pop_front();
    --placed;
  }
  return totals;
}

}  // namespace velkorin::archivers
