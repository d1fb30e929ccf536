// The stretches a large entry is read back by, recorded as its deflate
// tells its pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/archivers/deflate/parallel_deflate.h"
#include "platform/archivers/encryption/traditional_encryption.h"

namespace velkorin::archivers {

// The keys of an encrypted stretch are recorded every this many bytes of it
// from its start (the first stretch's start is the data's, the encryption
// header's), where the read-back cuts it in parts (kPartSize) to decrypt
// them side by side.
inline constexpr std::uint64_t kCheckpointSpacing = 128 * 1024;
// An entry of a source this large or larger has none: 12 bytes of keys per
// 128 KiB, 96 bytes per MB of entry (0.01 %), some 384 KiB at most.
inline constexpr std::uint64_t kMostCheckpointed = std::uint64_t{1} << 32;

// A stretch of an entry's deflated data that reads back on its own: from
// `data_offset` in the entry's data (which starts with the encryption header
// when there is one) to the next stretch's or the data's end, decrypted from
// `keys` and inflated, it gives the `size` bytes from
// `input_offset` of the source, of CRC-32 `crc`.
struct ReadBackStretch {
  std::uint64_t input_offset = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  TraditionalEncryption::Keys keys{};  // unused when not encrypted
  // Encrypted: the keys at each kCheckpointSpacing of it after its start,
  // before its end (none at all for an entry too large to keep them).
  std::vector<TraditionalEncryption::Keys> checkpoints;
};

// Where stretch `i` of an entry's `stretches` counts its checkpoints from,
// in the entry's data: the first from the data's start (its encryption
// header with it, as the read-back's first stretch starts), each other from
// its own start.
inline std::uint64_t CheckpointsFrom(
    const std::vector<ReadBackStretch>& stretches, std::size_t i) {
  return i == 0 ? 0 : stretches[i].data_offset;
}

// Records the stretches of an entry as its deflate tells its pieces: at
// most `most` stretches (each then spans several pieces), so that memory
// stays bounded at any size. `cipher` is the one that encrypts the data as
// it is written (null when it is not encrypted), `header_size` what comes
// before the deflated data (the encryption header).
class StretchRecorder {
 public:
  StretchRecorder(std::uint64_t size, std::size_t piece_size,
                  std::size_t header_size, TraditionalEncryption* cipher,
                  std::size_t most);
  void Record(const DeflatePiece& piece);
  // Encrypts `bytes` with the cipher, the entry's data from `at` on (in the
  // piece recorded last), and records its keys at each checkpoint.
  void Encrypt(std::span<std::uint8_t> bytes, std::uint64_t at);
  // Those recorded so far, the last one still growing: each one before it
  // is all in the output.
  const std::vector<ReadBackStretch>& recorded() const { return stretches_; }
  // The stretches; none when there would be one only.
  std::vector<ReadBackStretch> Take();

 private:
  std::size_t header_size_;
  TraditionalEncryption* cipher_;
  bool checkpointed_;
  std::size_t most_;
  std::uint64_t pieces_per_stretch_ = 1;
  std::uint64_t pieces_ = 0;
  std::vector<ReadBackStretch> stretches_;
};

}  // namespace velkorin::archivers
