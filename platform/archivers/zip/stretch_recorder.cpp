/*
 * Groups the pieces a deflate tells into a bounded number of stretches, each with the offsets,
 * size, CRC and cipher keys needed to read it back alone. A piece must be recorded before its
 * bytes are encrypted, since the keys are taken from the running cipher as they stand at that
 * moment.
 */
#include "platform/archivers/zip/stretch_recorder.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace velkorin::archivers {

StretchRecorder::StretchRecorder(std::uint64_t size, std::size_t piece_size,
                                 std::size_t header_size,
                                 TraditionalEncryption* cipher,
                                 std::size_t most)
    : header_size_(header_size),
      cipher_(cipher),
      checkpointed_(cipher != nullptr && size < kMostCheckpointed),
      most_(most) {
  // The pieces of a deflate in pieces: one more, an empty one, when the
  // size is a multiple of theirs.
  const std::uint64_t pieces = size / std::max<std::size_t>(piece_size, 1) + 1;
  // Rounded up so that the pieces fit in `most_` stretches: 1 MiB in 256 KiB pieces counts 5, and
  // with `most_` 2 gives 3 per stretch, pieces 0-2 and 3-4.
  if (most_ > 0) pieces_per_stretch_ = (pieces + most_ - 1) / most_;
}

void StretchRecorder::Record(const DeflatePiece& piece) {
  const std::uint64_t index = pieces_++;
  if (most_ == 0) return;
  // At the limit, further pieces extend the last stretch.
  if (stretches_.empty() ||
      (index % pieces_per_stretch_ == 0 && stretches_.size() < most_)) {
    ReadBackStretch stretch;
    stretch.input_offset = piece.input_offset;
    stretch.data_offset = header_size_ + piece.output_offset;
    stretch.size = piece.input_size;
    stretch.crc = piece.crc;
    if (cipher_) stretch.keys = cipher_->keys();
    stretches_.push_back(std::move(stretch));
    return;
  }
  ReadBackStretch& stretch = stretches_.back();
  // Joins the two CRCs from the second piece's length, without its bytes.
  stretch.crc = static_cast<std::uint32_t>(crc32_combine(
      stretch.crc, piece.crc, static_cast<z_off_t>(piece.input_size)));
  stretch.size += piece.input_size;
}

void StretchRecorder::Encrypt(std::span<std::uint8_t> bytes, std::uint64_t at) {
  while (!bytes.empty()) {
    std::size_t take = bytes.size();
    if (checkpointed_ && !stretches_.empty()) {
      ReadBackStretch& stretch = stretches_.back();
      const std::uint64_t start =
          CheckpointsFrom(stretches_, stretches_.size() - 1);
      const std::uint64_t into = (at - start) % kCheckpointSpacing;
      // At the stretch's own start `keys` already holds the state. A boundary is recorded only
      // when more bytes follow it, so none lands on the stretch's end.
      if (into == 0 && at > start) {
        stretch.checkpoints.push_back(cipher_->keys());
      }
      // Stops at the next boundary: from `at` 12 in the first stretch, at most 131060 bytes go
      // before the keys are taken at 131072.
      take = static_cast<std::size_t>(
          std::min<std::uint64_t>(take, kCheckpointSpacing - into));
    }
    cipher_->Encrypt(bytes.first(take));
    bytes = bytes.subspan(take);
    at += take;
  }
}

std::vector<ReadBackStretch> StretchRecorder::Take() {
  if (stretches_.size() <= 1) return {};
  return std::move(stretches_);
}

}  // namespace velkorin::archivers
