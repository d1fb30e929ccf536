// A small file made into an entry away from the archive, many at once on
// the worker pool, and written in its turn.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/archivers/encryption/aes_encryption.h"
#include "platform/archivers/zip/temporary_archive.h"
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/file.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

// Files under this size are deflated whole, many at once; larger ones are
// cut into pieces that are deflated at once. It is the smallest piece's
// size: a file under it would be one piece, waited for by its add, where
// made whole it is written at the next add while that one is queued.
inline constexpr std::uint64_t kLargestWholeFile = 256 * 1024;

// A small file made into an entry away from the archive: read whole,
// deflated and encrypted in memory, so that many go at once on all cores.
struct PreparedEntry {
  bool whole = false;  // false: the file is no longer small; stream it
  EntryHeader entry;
  std::vector<std::uint8_t>
      data;  // the encryption header and the (encrypted) deflate data
  std::uint64_t deflated_size = 0;
  std::optional<AesKeys> aes;  // its keys, when AES encrypts it
};

// On a worker thread: touches only the open file, never the host.
PreparedEntry PrepareSmallEntry(dos::File& file, const dos::HostFileInfo& info,
                                const ZipSource& source,
                                const ZipOptions& options);

// Writes a prepared entry at the archive's end: its headers with its offset.
EntryHeader WritePrepared(TemporaryArchive& out, PreparedEntry& prepared,
                          bool replacing, const ZipProgress& progress);

}  // namespace velkorin::archivers
