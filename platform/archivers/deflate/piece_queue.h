// The pieces of a deflate in flight, in the input's order: each chunk read
// on the calling thread and deflated by a task of the pool, placed after
// the ones before it once they are done (and encrypted there on the pool,
// when asked), and handed out in order on the calling thread.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "platform/archivers/deflate/deflate_piece.h"
#include "platform/archivers/deflate/parallel_deflate.h"

namespace velkorin::archivers {

class PieceQueue {
 public:
  // Up to `window` chunks of `chunk_size` bytes in flight at once.
  PieceQueue(const ReadInput& read, const DeflateOptions& options,
             std::size_t window, std::size_t chunk_size);

  // Whether the input is read to its end and every piece handed out.
  bool Done() const { return input_ended_ && in_flight_.empty(); }

  // Reads chunks until the window is full or the input ends, each given to
  // the pool to deflate.
  void ReadAhead();
  // Places the oldest chunk and, with a piece to encrypt, the one after it,
  // so that its encryption runs on the pool while the oldest is written.
  void PlaceAhead();
  // Waits for the oldest chunk, tells of it and gives its output to
  // `write`.
  void HandOutOldest(const WriteOutput& write);

  const DeflateTotals& totals() const { return totals_; }

 private:
  // A chunk whose input buffer waits to be filled.
  std::unique_ptr<Chunk> FreeChunk();
  // Waits for the chunk's deflate and gives its output the place after the
  // chunks before it; has the pool encrypt it there, when asked.
  void Place(Chunk& chunk);

  const ReadInput& read_;
  const DeflateOptions& options_;
  const std::size_t window_;
  const std::size_t chunk_size_;
  std::deque<std::unique_ptr<Chunk>> in_flight_;
  // The buffers of chunks written, for the next ones: a file of gigabytes
  // passes through the same few megabytes, rather than through buffers
  // taken on one thread and given back on another, which the allocator's
  // per-thread arenas hold on to as the file goes on.
  std::vector<std::unique_ptr<Chunk>> spare_;
  DeflateTotals totals_;
  // The first chunks of `in_flight_` whose place is known, and where the
  // last of them ends.
  std::size_t placed_ = 0;
  std::uint64_t placed_end_ = 0;
  bool input_ended_ = false;
};

}  // namespace velkorin::archivers
