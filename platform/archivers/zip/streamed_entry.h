// One source added as a stream: deflated in pieces on the worker pool as it
// is read, its stretches recorded (and handed to the read-back as they are
// written), read again or copied once when it changes while it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/archivers/encryption/aes_encryption.h"
#include "platform/archivers/zip/temporary_archive.h"
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_read_back.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

// An entry written and how it reads back.
struct AddedSource {
  EntryHeader entry;
  std::vector<ReadBackStretch> stretches;
  std::optional<AesKeys> aes;
  // Its first stretches, handed to the read-back as they were written.
  std::size_t stretches_handed = 0;
};

// Where a large entry's stretches go as they are written: each, once all
// its bytes are in the archive ([from, to) of it), with the entry as far as
// it is written, to be read back beside the deflate of the rest; and what
// drops those of a try that is written again over them.
struct StretchHandOver {
  std::function<void(WrittenEntry so_far, std::size_t stretch,
                     std::uint64_t from, std::uint64_t to)>
      hand;
  std::function<void(std::uint64_t local_header_offset)> withdraw;
};

// Deflates one source into the new archive. A source that changes while it
// is read (a board rewriting it in place) is read and written once more from
// its start, over what the first try wrote; after a second change it is
// copied once and archived from that copy, as options.archived_from_copy is
// told.
AddedSource AddSource(dos::HostFiles& host, TemporaryArchive& out,
                      const ZipSource& source, const ZipOptions& options,
                      int threads, bool replacing, std::size_t most_stretches,
                      const StretchHandOver* early,
                      const ZipProgress& progress);

}  // namespace velkorin::archivers
