// Reading an archive file as outside input: its directory and where each
// entry's record lies, every size and offset checked against the file before
// anything of that size is allocated or read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/archivers/zip_format.h"
#include "platform/dos/file.h"

namespace velkorin::archivers {

// An entry of an archive, located in the file.
struct LocatedEntry {
  ArchivedEntry entry;
  std::uint64_t data_offset = 0;    // where its (encrypted) data starts
  std::uint64_t record_length = 0;  // local header to end of data/descriptor
};

struct ArchiveContents {
  std::vector<LocatedEntry> entries;  // in the directory's order
  std::vector<std::uint8_t> comment;
  std::uint64_t directory_offset = 0;
};

// Reads the directory of the archive open as `file`, `file_size` bytes long,
// and each entry's local header: the end record at the end of the file, the
// directory right before it, every local record before the directory, no
// two records sharing a byte, every name a sound one. With `exact`, every
// local header must also repeat its central header (as this writer always
// makes them). A read error of the host is a refusal too, with its reason.
Parsed<ArchiveContents> ReadArchiveContents(dos::File& file,
                                            std::uint64_t file_size,
                                            bool exact);

// Reads exactly `size` bytes at `offset`; empty when done, else the reason.
std::string ReadAt(dos::File& file, std::uint64_t offset, std::uint8_t* data,
                   std::size_t size);

}  // namespace velkorin::archivers
