/*
 * Works through the input in turns on the calling thread, each turn filling the window of chunks,
 * fixing the places of the oldest and writing one piece out, until the queue is empty.
 */
#include "platform/archivers/deflate/parallel_deflate.h"

#include <algorithm>

#include "platform/archivers/deflate/piece_queue.h"

namespace velkorin::archivers {
namespace {

// In flight at most: the workers' chunks plus a few read ahead.
constexpr std::size_t kMostChunksInFlight = 20;
constexpr std::size_t kSmallestChunkSize = 64 * 1024;
constexpr std::size_t kLargestChunk = std::size_t{256} << 20;
constexpr int kMostThreads = 16;

}  // namespace

DeflateTotals Deflate(const ReadInput& read, const WriteOutput& write,
                      const DeflateOptions& options) {
  const int threads = std::clamp(options.threads, 1, kMostThreads);
  // Two chunks more than there are threads, so 4 threads give a window of 6.
  const std::size_t window = std::min<std::size_t>(
      static_cast<std::size_t>(threads) + 2, kMostChunksInFlight);
  const std::size_t chunk_size =
      std::clamp(options.chunk_size, kSmallestChunkSize, kLargestChunk);
  PieceQueue pieces(read, options, window, chunk_size);
  while (!pieces.Done()) {
    // Comes first because it leaves at least one chunk in flight, even for an empty input, and
    // HandOutOldest takes the front without a check.
    pieces.ReadAhead();
    pieces.PlaceAhead();
    pieces.HandOutOldest(write);
  }
  return pieces.totals();
}

}  // namespace velkorin::archivers
