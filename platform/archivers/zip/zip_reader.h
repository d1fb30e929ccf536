// Reading an archive file as outside input: its directory and where each
// entry's record lies, every size and offset checked against the file before
// anything of that size is allocated or read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"
#include "platform/host/file.h"

namespace velkorin::archivers {

struct HeadersRead;  // header_compare.h

// An entry of an archive, located in the file.
struct LocatedEntry {
  ArchivedEntry entry;
  std::uint64_t data_offset = 0;    // where its (encrypted) data starts
  std::uint64_t record_length = 0;  // local header to end of data/descriptor
};

// Where an entry's record lies beside its local header's offset.
struct RecordPlace {
  std::uint64_t data_offset = 0;
  std::uint64_t record_length = 0;
};

// The directory of an archive as read: its bytes, held once, and of each
// entry where its record lies (16 bytes) and where its header lies in them
// (8): bounded by the bytes of the file that describe the entries. Each
// entry is parsed again from the bytes when asked for; moved, never copied,
// as `headers` views `directory`.
struct ArchiveContents {
  ArchiveContents() = default;
  ArchiveContents(ArchiveContents&&) = default;
  ArchiveContents& operator=(ArchiveContents&&) = default;

  std::size_t size() const { return places.size(); }
  // The `index`th entry, in the directory's order.
  LocatedEntry Entry(std::size_t index) const {
    return {headers[index], places[index].data_offset,
            places[index].record_length};
  }

  std::vector<std::uint8_t> directory;
  CentralDirectory headers;
  std::vector<RecordPlace> places;
  std::vector<std::uint8_t> comment;
  std::uint64_t directory_offset = 0;
};

// Reads the directory of the archive open as `file`, `file_size` bytes long,
// and each entry's local header: the end record at the end of the file, the
// directory right before it, every local record before the directory, no
// two records sharing a byte, every name a sound one. With `exact`, every
// local header must also repeat its central header (as this writer always
// makes them). A read error of the host is a refusal too, with its reason.
// With `exact`, `read` (unless null) gets the CRC-32 of every header as
// read.
Parsed<ArchiveContents> ReadArchiveContents(dos::File& file,
                                            std::uint64_t file_size, bool exact,
                                            HeadersRead* read = nullptr);

// Reads exactly `size` bytes at `offset`; empty when done, else the reason.
std::string ReadAt(dos::File& file, std::uint64_t offset, std::uint8_t* data,
                   std::size_t size);

}  // namespace velkorin::archivers
