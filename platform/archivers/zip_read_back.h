// Reading a newly written archive back from the disk before it takes the
// archive's name: its structure whole, and every entry written by this
// update decrypted, inflated and checked against what was read from its
// source. A disk or a program that spoils a byte on its way to the file is
// found here, while the old archive is still in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/file.h"

namespace velkorin::archivers {

// What the writer computed from a source as it read it.
struct WrittenEntry {
  std::string name;
  std::uint64_t local_header_offset = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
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
// read back on up to `threads` threads (`fd` is read only by position).
std::optional<ReadBackProblem> ReadBackArchive(
    dos::File& fd, std::uint64_t file_size,
    const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads = 1);

}  // namespace velkorin::archivers
