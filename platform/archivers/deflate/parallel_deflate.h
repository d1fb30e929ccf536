// Raw deflate (the method-8 data of a ZIP entry) with libdeflate. The input
// is cut into chunks that the worker pool deflates at the same time, each on
// its own, every one but the last ended as a sync flush ends it, so that the
// pieces joined in order are one valid deflate stream. Memory stays bounded
// by the chunk size times the threads, whatever the length of the input (a
// small input is deflated whole instead: whole_deflate.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace velkorin::archivers {

// A piece of a deflate made in pieces: where it starts in the input and in
// the output, and its input's size and CRC-32. Every piece is deflated on
// its own, without the input before it, and ends at a byte that ends a
// block, so that it can be inflated on its own.
struct DeflatePiece {
  std::uint64_t input_offset = 0;
  std::uint64_t output_offset = 0;  // in what `write` is given
  std::uint64_t input_size = 0;
  std::uint32_t crc = 0;
};
using TellPiece = std::function<void(const DeflatePiece& piece)>;
// Changes a piece's output in place (encrypts it), given where it starts in
// what `write` is given.
using EncryptPiece = std::function<void(std::span<std::uint8_t> bytes,
                                        std::uint64_t output_offset)>;

struct DeflateOptions {
  int level = 9;
  // Chunks deflated at once, on the worker pool (the calling thread reads
  // and writes, and deflates a chunk while it waits for it).
  int threads = 1;
  std::size_t chunk_size = std::size_t{1} << 20;
  // Told of each piece, on the calling thread, right before its output goes
  // to `write`.
  TellPiece tell_piece;
  // Run on the pool on each piece's output once the pieces before it are
  // deflated (and so its place is known), while later pieces deflate; what
  // it made goes to `write`. Any piece may run at once with any other.
  EncryptPiece encrypt_piece;
};

struct DeflateTotals {
  std::uint32_t crc = 0;  // CRC-32 of the input
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
};

// Fills the buffer with up to `size` bytes; 0 at the end of the input.
using ReadInput =
    std::function<std::size_t(std::uint8_t* data, std::size_t size)>;
// Takes the next compressed bytes; may change them (to encrypt in place).
using WriteOutput = std::function<void(std::span<std::uint8_t> bytes)>;

// Deflates everything `read` gives and hands it to `write`, in order, on the
// calling thread. Exceptions from `read` and `write` pass through, once the
// chunks being deflated are done. Throws std::bad_alloc when there is no memory
// for the compressors.
DeflateTotals Deflate(const ReadInput& read, const WriteOutput& write,
                      const DeflateOptions& options);

}  // namespace velkorin::archivers
