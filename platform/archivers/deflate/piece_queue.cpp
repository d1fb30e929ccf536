/*
 * Chunks go round in a circle: taken from the spares or made new, filled, deflated on the pool,
 * placed, written and put back among the spares. The calling thread alone changes the queue and
 * the totals, while a task works on the one chunk it was given. Waiting for a chunk's tasks is
 * what makes its results ready to read here.
 */
#include "platform/archivers/deflate/piece_queue.h"

#include <zlib.h>

#include <utility>

#include "platform/host/read_fully.h"

namespace velkorin::archivers {

PieceQueue::PieceQueue(const ReadInput& read, const DeflateOptions& options,
                       std::size_t window, std::size_t chunk_size)
    : read_(read), options_(options), window_(window), chunk_size_(chunk_size) {
  totals_.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
}

std::unique_ptr<Chunk> PieceQueue::FreeChunk() {
  if (spare_.empty()) {
    auto chunk = std::make_unique<Chunk>();
    chunk->input = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size_);
    return chunk;
  }
  std::unique_ptr<Chunk> chunk = std::move(spare_.back());
  spare_.pop_back();
  return chunk;
}

void PieceQueue::ReadAhead() {
  while (!input_ended_ && in_flight_.size() < window_) {
    std::unique_ptr<Chunk> chunk = FreeChunk();
    chunk->input_size = dos::ReadFully(read_, chunk->input.get(), chunk_size_);
    // Only a short read ends the input, so 2 MiB in chunks of 1 MiB makes three chunks, the last
    // one empty but still deflated to close the stream.
    chunk->last = input_ended_ = chunk->input_size < chunk_size_;
    chunk->input_offset = totals_.size;
    totals_.size += chunk->input_size;
    if (!chunk->deflating) chunk->deflating.emplace();
    // The task refers to the Chunk itself, not to the pointer, so moving the pointer into the
    // queue below does no harm.
    chunk->deflating->Submit([&chunk = *chunk, level = options_.level] {
      DeflateChunk(chunk, level);
    });
    in_flight_.push_back(std::move(chunk));
  }
}

void PieceQueue::Place(Chunk& chunk) {
  // The output's size, and so the next chunk's place, is known only after this wait.
  chunk.deflating->Wait();
  chunk.output_offset = placed_end_;
  placed_end_ += chunk.output_size;
  if (options_.encrypt_piece && chunk.output_size > 0) {
    chunk.deflating->Submit([&chunk, &encrypt = options_.encrypt_piece] {
      encrypt({chunk.output.get(), chunk.output_size}, chunk.output_offset);
    });
  }
}

void PieceQueue::PlaceAhead() {
  const std::size_t ahead = options_.encrypt_piece ? 1 : 0;
  // `placed_` counts from the front: up to two chunks are placed with encryption, one without.
  while (placed_ < in_flight_.size() && placed_ <= ahead) {
    Place(*in_flight_[placed_++]);
  }
}

void PieceQueue::HandOutOldest(const WriteOutput& write) {
  Chunk& oldest = *in_flight_.front();
  // The deflate was waited for in Place; this waits for the encryption, if there is one.
  oldest.deflating->Wait();
  totals_.crc = static_cast<std::uint32_t>(crc32_combine(
      totals_.crc, oldest.crc, static_cast<z_off_t>(oldest.input_size)));
  if (options_.tell_piece) {
    options_.tell_piece({oldest.input_offset, totals_.compressed_size,
                         oldest.input_size, oldest.crc});
  }
  if (oldest.output_size > 0) {
    write({oldest.output.get(), oldest.output_size});
    totals_.compressed_size += oldest.output_size;
  }
  spare_.push_back(std::move(in_flight_.front()));
  in_flight_.pop_front();
  // The front chunk was among the placed ones, so the count drops with it.
  --placed_;
}

}  // namespace velkorin::archivers
