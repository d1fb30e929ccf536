/*
 * Merges consecutive deflate pieces into a bounded list of stretches, joining their CRCs without
 * rereading any data; pieces must arrive in source order.
 */
#include "platform/archivers/zip/stretch_recorder.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace velkorin::archivers {

StretchRecorder::StretchRecorder(std::uint64_t size, std::size_t piece_size,
                                 std::size_t header_size,
                                 const TraditionalEncryption* cipher,
                                 std::size_t most)
    : header_size_(header_size), cipher_(cipher), most_(most) {
  // The pieces of a deflate in pieces: one more, an empty one, when the
  // size is a multiple of theirs.
  const std::uint64_t pieces = size / std::max<std::size_t>(piece_size, 1) + 1;
  // Rounds up so the stretches fit the limit: 11 pieces with most_ 4 give 3 per stretch, starting
  // at pieces 0, 3, 6 and 9.
  if (most_ > 0) pieces_per_stretch_ = (pieces + most_ - 1) / most_;
}

void StretchRecorder::Record(const DeflatePiece& piece) {
  const std::uint64_t index = pieces_++;
  if (most_ == 0) return;
  // Pieces beyond the expected count extend the last stretch once the limit is reached.
  if (stretches_.empty() ||
      (index % pieces_per_stretch_ == 0 && stretches_.size() < most_)) {
    ReadBackStretch stretch;
    stretch.input_offset = piece.input_offset;
    stretch.data_offset = header_size_ + piece.output_offset;
    stretch.size = piece.input_size;
    stretch.crc = piece.crc;
    // Decryption restarts from these keys, so Record must run before the cipher advances over this
    // piece's bytes.
    if (cipher_) stretch.keys = cipher_->keys();
    stretches_.push_back(std::move(stretch));
    return;
  }
  ReadBackStretch& stretch = stretches_.back();
  // The combine needs the second piece's length, not the running total.
  stretch.crc = static_cast<std::uint32_t>(crc32_combine(
      stretch.crc, piece.crc, static_cast<z_off_t>(piece.input_size)));
  stretch.size += piece.input_size;
}

std::vector<ReadBackStretch> StretchRecorder::Take() {
  if (stretches_.size() <= 1) return {};
  return std::move(stretches_);
}

}  // namespace velkorin::archivers
