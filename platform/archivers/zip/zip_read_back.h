// Reading a newly written archive back from the disk before it takes the
// archive's name: its structure whole, and every entry written by this
// update decrypted, inflated and checked against what was read from its
// source; the entries it copied from the old archive compared with the old
// archive byte for byte. A disk or a program that spoils a byte on its way
// to the file is found here, while the old archive is still in place.
//
// A large entry deflated in pieces is read back in stretches at once: each
// piece is deflated on its own, and the writer records the cipher's keys at
// the start of a stretch, so that each stretch is decrypted and inflated on
// its own; the keys at the end of one stretch must be those recorded at the
// start of the next.
//
// An update's entries are read back while it goes on writing others:
// background_read_back.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/archivers/deflate/parallel_deflate.h"
#include "platform/archivers/encryption/aes_encryption.h"
#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/stretch_recorder.h"
#include "platform/archivers/zip/zip_reader.h"
#include "platform/host/file.h"

namespace velkorin::archivers {

class HeadersWritten;  // header_compare.h

// What the writer computed from a source as it read it.
struct WrittenEntry {
  std::string name;
  std::uint64_t local_header_offset = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  // Empty: the data reads back as one stretch, from its start.
  std::vector<ReadBackStretch> stretches;
  // Where its writer put it, as the headers it wrote say: set for a read-back
  // of its data before the directory is written (BackgroundReadBack).
  std::optional<LocatedEntry> placed;
  // Its data read back already, at `placed`: the archive's read-back checks
  // that the directory and its local header say the same, and does not read
  // the data again.
  bool checked = false;
  // Its first stretches, read back already while it was written
  // (BackgroundReadBack::HandStretch): not read again; their records still
  // count in its size and CRC.
  std::size_t stretches_checked = 0;
  // The keys its writer encrypted it with, when AES did: the read-back
  // checks its salt, password check and authentication code by them, and
  // decrypts each stretch at its place in the keystream (its `keys` unused).
  std::optional<AesKeys> aes = std::nullopt;
};

// Where the writer put an entry, as the headers it wrote say (a
// WrittenEntry's `placed`).
LocatedEntry PlacedAs(const EntryHeader& header);

// An entry's local record that an update copied from the old archive as it
// was: `length` bytes from `from` in the old archive, put at `at`.
struct CarriedRecord {
  std::uint64_t from = 0;
  std::uint64_t at = 0;
  std::uint64_t length = 0;
};

// What an update carried from the old archive (open as `old`), to be
// compared byte for byte with what the new archive holds.
struct Carried {
  dos::File* old = nullptr;
  std::vector<CarriedRecord> records;
};

// What did not read back: the entry (empty for the archive as a whole) and
// why.
struct ReadBackProblem {
  std::string entry;
  std::string reason;
};

// Reads back the archive open as `fd` (`file_size` bytes): the directory
// and every local header as ReadArchiveContents takes them (exactly), each
// written entry present where it was written and its data sound, each
// carried record present where it was put and the same bytes as the old
// archive's (no password needed). The written entries are read back and the
// carried records compared on up to `threads` threads (`fd` and the old
// archive are read only by position), tasks of the worker pool beside the
// calling thread: small entries in runs, a run read at once; large ones in
// their stretches; carried records in parts. With `headers`, every header
// must also read back as its writer wrote it, byte for byte.
std::optional<ReadBackProblem> ReadBackArchive(
    dos::File& fd, std::uint64_t file_size,
    const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads = 1,
    const Carried& carried = {}, const HeadersWritten* headers = nullptr);

}  // namespace velkorin::archivers
