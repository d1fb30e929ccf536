// Reading a newly written archive back from the disk before it takes the
// archive's name: its structure whole, and every entry written by this
// update decrypted, inflated and checked against what was read from its
// source. A disk or a program that spoils a byte on its way to the file is
// found here, while the old archive is still in place.
//
// A large entry deflated in pieces is read back in stretches at once: the
// writer records, at the start of a stretch, the cipher's keys and the
// 32 KiB of input the piece was primed with, so that each stretch is
// decrypted and inflated on its own; the keys at the end of one stretch
// must be those recorded at the start of the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/archivers/parallel_deflate.h"
#include "platform/archivers/traditional_encryption.h"
#include "platform/dos/file.h"

namespace velkorin::archivers {

// A stretch of an entry's deflated data that reads back on its own: from
// `data_offset` in the entry's data (which starts with the encryption header
// when there is one) to the next stretch's or the data's end, decrypted from
// `keys`, inflated after `dictionary`, it gives the `size` bytes from
// `input_offset` of the source, of CRC-32 `crc`.
struct ReadBackStretch {
  std::uint64_t input_offset = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  TraditionalEncryption::Keys keys{};  // unused when not encrypted
  std::vector<std::uint8_t> dictionary;
};

// What the writer computed from a source as it read it.
struct WrittenEntry {
  std::string name;
  std::uint64_t local_header_offset = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  // Empty: the data reads back as one stretch, from its start.
  std::vector<ReadBackStretch> stretches;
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

// What did not read back: the entry (empty for the archive as a whole) and
// why.
struct ReadBackProblem {
  std::string entry;
  std::string reason;
};

// Reads back the archive open as `fd` (`file_size` bytes): the directory
// and every local header as ReadArchiveContents takes them (exactly), each
// written entry present where it was written and its data sound. Entries
// carried over are checked for structure only. The written entries are
// read back on up to `threads` threads (`fd` is read only by position):
// small ones in runs, a run read at once; large ones in their stretches.
std::optional<ReadBackProblem> ReadBackArchive(
    dos::File& fd, std::uint64_t file_size,
    const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads = 1);

}  // namespace velkorin::archivers
