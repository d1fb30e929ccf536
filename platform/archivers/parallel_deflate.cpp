#include "platform/archivers/parallel_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velkorin::archivers {
namespace {

constexpr std::size_t kDictionarySize = 32 * 1024;
constexpr std::size_t kStreamBufferSize = 256 * 1024;
// A larger symbol buffer than zlib's default gives longer blocks, which
// compress a little better.
constexpr int kMemoryLevel = 9;
constexpr int kRawWindowBits = -15;
// In flight at most: the workers' chunks plus a few read ahead.
constexpr std::size_t kMostChunksInFlight = 20;
constexpr std::size_t kLargestChunk = std::size_t{256} << 20;
static_assert(kLargestChunk + kLargestChunk / 8 + 1024 <=
                  std::numeric_limits<uInt>::max(),
              "a chunk's deflated bound must fit zlib's 32-bit lengths");
constexpr int kMostThreads = 16;

// A raw deflate stream, ended however it is left.
class Deflater {
 public:
  explicit Deflater(int level) {
    if (deflateInit2(&stream_, level, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream& operator*() { return stream_; }

 private:
  z_stream stream_{};
};

// Runs deflate until all input is taken and, for `flush`, all output given.
void Run(z_stream& stream, int flush, std::uint8_t* out, std::size_t out_size,
         const WriteOutput& write, std::uint64_t& written) {
  do {
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(out_size);
    const int status = deflate(&stream, flush);
    if (status == Z_STREAM_ERROR) throw std::logic_error("deflate state");
    const std::size_t have = out_size - stream.avail_out;
    if (have > 0) {
      write({out, have});
      written += have;
    }
  } while (stream.avail_out == 0);
}

DeflateTotals DeflateOnOneThread(const ReadInput& read,
                                 const WriteOutput& write, int level) {
  Deflater deflater(level);
  z_stream& stream = *deflater;
  auto in = std::make_unique_for_overwrite<std::uint8_t[]>(kStreamBufferSize);
  auto out = std::make_unique_for_overwrite<std::uint8_t[]>(kStreamBufferSize);
  DeflateTotals totals;
  totals.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  for (;;) {
    const std::size_t got = read(in.get(), kStreamBufferSize);
    totals.crc = static_cast<std::uint32_t>(
        crc32(totals.crc, in.get(), static_cast<uInt>(got)));
    totals.size += got;
    stream.next_in = in.get();
    stream.avail_in = static_cast<uInt>(got);
    Run(stream, got == 0 ? Z_FINISH : Z_NO_FLUSH, out.get(), kStreamBufferSize,
        write, totals.compressed_size);
    if (got == 0) return totals;
  }
}

// One chunk of the input and, once a worker has done it, its deflate data.
struct Chunk {
  std::unique_ptr<std::uint8_t[]> input;
  std::size_t input_size = 0;
  std::vector<std::uint8_t> dictionary;  // the input before this chunk
  bool last = false;
  std::unique_ptr<std::uint8_t[]> output;
  std::size_t output_size = 0;
  std::uint32_t crc = 0;
  bool done = false;
  std::exception_ptr error;
};

// Worker threads that deflate chunks, stopped and joined by the destructor.
class ChunkWorkers {
 public:
  ChunkWorkers(int threads, int level) : level_(level) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this] { Work(); });
    }
  }
  ~ChunkWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  void Submit(Chunk* chunk) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(chunk);
    }
    work_ready_.notify_one();
  }

  void WaitFor(Chunk& chunk) {
    std::unique_lock lock(mutex_);
    chunk_done_.wait(lock, [&] { return chunk.done; });
    if (chunk.error) std::rethrow_exception(chunk.error);
  }

 private:
  void Work() {
    std::unique_ptr<Deflater> deflater;
    for (;;) {
      Chunk* chunk;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        chunk = pending_.front();
        pending_.pop_front();
      }
      try {
        if (!deflater) deflater = std::make_unique<Deflater>(level_);
        DeflateChunk(**deflater, *chunk);
      } catch (...) {
        chunk->error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        chunk->done = true;
      }
      chunk_done_.notify_all();
    }
  }

  static void DeflateChunk(z_stream& stream, Chunk& chunk) {
    if (deflateReset(&stream) != Z_OK) throw std::logic_error("deflate state");
    if (!chunk.dictionary.empty() &&
        deflateSetDictionary(&stream, chunk.dictionary.data(),
                             static_cast<uInt>(chunk.dictionary.size())) !=
            Z_OK) {
      throw std::logic_error("deflate dictionary");
    }
    // Room for the whole chunk at once: the bound plus the sync flush's
    // empty stored block.
    const std::size_t room =
        deflateBound(&stream, static_cast<uLong>(chunk.input_size)) + 16;
    chunk.output = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    stream.next_in = chunk.input.get();
    stream.avail_in = static_cast<uInt>(chunk.input_size);
    stream.next_out = chunk.output.get();
    stream.avail_out = static_cast<uInt>(room);
    const int status = deflate(&stream, chunk.last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool complete = chunk.last ? status == Z_STREAM_END
                                     : status == Z_OK && stream.avail_in == 0 &&
                                           stream.avail_out > 0;
    if (!complete) throw std::logic_error("deflate output bound");
    chunk.output_size = room - stream.avail_out;
    chunk.crc = static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), chunk.input.get(),
              static_cast<uInt>(chunk.input_size)));
    chunk.input.reset();
    chunk.dictionary = {};
  }

  const int level_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  std::deque<Chunk*> pending_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Reads until the buffer is full or the input ends.
std::size_t ReadFully(const ReadInput& read, std::uint8_t* data,
                      std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    const std::size_t got = read(data + have, size - have);
    if (got == 0) break;
    have += got;
  }
  return have;
}

DeflateTotals DeflateInChunks(const ReadInput& read, const WriteOutput& write,
                              const DeflateOptions& options) {
  const int threads = std::min(options.threads, kMostThreads);
  const std::size_t window = std::min<std::size_t>(
      static_cast<std::size_t>(threads) + 2, kMostChunksInFlight);
  // zlib counts a chunk and its output in 32 bits: no chunk is larger than
  // kLargestChunk, whose deflated bound fits them with room to spare.
  const std::size_t chunk_size =
      std::clamp(options.chunk_size, 2 * kDictionarySize, kLargestChunk);
  std::deque<std::unique_ptr<Chunk>> in_flight;
  DeflateTotals totals;
  totals.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::vector<std::uint8_t> dictionary;
  bool input_ended = false;
  // Declared last: its destructor stops the workers before the chunks go.
  ChunkWorkers workers(threads, options.level);
  while (!input_ended || !in_flight.empty()) {
    while (!input_ended && in_flight.size() < window) {
      auto chunk = std::make_unique<Chunk>();
      chunk->input = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
      chunk->input_size = ReadFully(read, chunk->input.get(), chunk_size);
      chunk->last = input_ended = chunk->input_size < chunk_size;
      chunk->dictionary = std::move(dictionary);
      const std::size_t keep = std::min(chunk->input_size, kDictionarySize);
      const std::uint8_t* end = chunk->input.get() + chunk->input_size;
      dictionary.assign(end - keep, end);
      totals.size += chunk->input_size;
      workers.Submit(chunk.get());
      in_flight.push_back(std::move(chunk));
    }
    Chunk& oldest = *in_flight.front();
    workers.WaitFor(oldest);
    totals.crc = static_cast<std::uint32_t>(crc32_combine(
        totals.crc, oldest.crc, static_cast<z_off_t>(oldest.input_size)));
    if (oldest.output_size > 0) {
      write({oldest.output.get(), oldest.output_size});
      totals.compressed_size += oldest.output_size;
    }
    in_flight.pop_front();
  }
  return totals;
}

}  // namespace

// libdeflate: no streaming and no preset dictionary, so whole inputs only,
// but at level 9 faster than zlib and a little smaller. Like zlib's, its
// dynamic blocks always give two distance codes a length or more, which
// PKUNZIP 2.04g needs (tests check it on what it writes).
std::vector<std::uint8_t> DeflateWhole(std::span<const std::uint8_t> input,
                                       int level) {
  struct Free {
    void operator()(libdeflate_compressor* c) const {
      libdeflate_free_compressor(c);
    }
  };
  thread_local std::unique_ptr<libdeflate_compressor, Free> compressor;
  thread_local int compressor_level = 0;
  if (!compressor || compressor_level != level) {
    compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    compressor_level = level;
  }
  std::vector<std::uint8_t> out(
      libdeflate_deflate_compress_bound(compressor.get(), input.size()));
  const std::size_t size = libdeflate_deflate_compress(
      compressor.get(), input.data(), input.size(), out.data(), out.size());
  if (size == 0) throw std::logic_error("deflate output bound");
  out.resize(size);
  return out;
}

DeflateTotals Deflate(const ReadInput& read, const WriteOutput& write,
                      const DeflateOptions& options) {
  if (options.threads <= 1)
    return DeflateOnOneThread(read, write, options.level);
  return DeflateInChunks(read, write, options);
}

}  // namespace velkorin::archivers
