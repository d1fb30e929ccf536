// The stretches a large entry is read back by, recorded as its deflate
// tells its pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/archivers/deflate/parallel_deflate.h"
#include "platform/archivers/encryption/traditional_encryption.h"

namespace velkorin::archivers {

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
};

// Records the stretches of an entry as its deflate tells its pieces: at
// most `most` stretches (each then spans several pieces), so that memory
// stays bounded at any size. `cipher` is the one that encrypts the data as
// it is written (null when it is not encrypted), `header_size` what comes
// before the deflated data (the encryption header).
class StretchRecorder {
 public:
  StretchRecorder(std::uint64_t size, std::size_t piece_size,
                  std::size_t header_size, const TraditionalEncryption* cipher,
                  std::size_t most);
  void Record(const DeflatePiece& piece);
  // Those recorded so far, the last one still growing: each one before it
  // is all in the output.
  const std::vector<ReadBackStretch>& recorded() const { return stretches_; }
  // The stretches; none when there would be one only.
  std::vector<ReadBackStretch> Take();

 private:
  std::size_t header_size_;
  const TraditionalEncryption* cipher_;
  std::size_t most_;
  std::uint64_t pieces_per_stretch_ = 1;
  std::uint64_t pieces_ = 0;
  std::vector<ReadBackStretch> stretches_;
};

}  // namespace velkorin::archivers
