#include "platform/archivers/zip/streamed_entry.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <string>

#include "platform/archivers/deflate/parallel_deflate.h"
#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/source/steady_copy.h"
#include "platform/archivers/zip/new_entry.h"
#include "platform/archivers/zip/small_entry.h"
#include "platform/archivers/zip/source_reader.h"
#include "platform/archivers/zip/stretch_recorder.h"
#include "platform/host/host_error.h"
#include "platform/host/host_path.h"

namespace velkorin::archivers {
namespace {

using dos::File;
using dos::HostFileInfo;
using dos::HostFiles;

// Each piece of a file is deflated on its own, without the bytes before it
// as a dictionary, which costs some hundred bytes to a few KB at each cut on
// records: no file is cut into pieces smaller than this. At 256 KiB a
// mid-size file (a user base of 2 MB, a message index) is deflated on
// several cores, and the archive of a board stays smaller than zip -9's
// (the benchmark's boards on 15 cores: 0.5 % smaller at 16 MB, 0.7 % at
// 80 MB, against 0.9 % and 0.8 % with 1 MiB pieces). Files under it are
// made whole instead.
constexpr std::uint64_t kSmallestChunk = kLargestWholeFile;
constexpr std::uint64_t kPiecesPerThread = 2;
// What the pieces in flight may take: about two per thread (one being
// deflated, one read ahead or waiting to be written), input and output.
constexpr std::uint64_t kPieceMemory = std::uint64_t{32} << 20;
constexpr int kMostDeflateThreads = 16;
// What deflate may add to what it cannot pack, beyond some bytes in a
// thousand: block headers, the pieces' ends, the encryption header.
constexpr std::uint64_t kZip64Margin = std::uint64_t{1} << 20;
// Past any page size: a stretch goes to the read-back once this much more
// is written after it.
constexpr std::uint64_t kPastAPage = 64 * 1024;

// How a source of `size` bytes is deflated: cut into about
// kPiecesPerThread pieces per thread, of kSmallestChunk up to what the
// memory for the pieces in flight allows (and at most the options' chunk
// size), on as many threads as there are pieces. With libdeflate twice as
// fast as zlib, two pieces per thread keep the cores busy to the end of a
// file; larger pieces would lose less at the cuts.
DeflateOptions PlanDeflate(std::uint64_t size, const ZipOptions& options,
                           int threads) {
  DeflateOptions plan;
  plan.level = options.level;
  const std::uint64_t usable =
      static_cast<std::uint64_t>(std::clamp(threads, 1, kMostDeflateThreads));
  const std::uint64_t largest = std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(options.chunk_size,
                                 kPieceMemory / (2 * usable + 2)));
  const std::uint64_t smallest = std::min(kSmallestChunk, largest);
  const std::uint64_t pieces = kPiecesPerThread * usable;
  plan.chunk_size = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      (size + pieces - 1) / pieces, smallest, largest));
  const std::uint64_t chunks = std::max<std::uint64_t>(
      1, (size + plan.chunk_size - 1) / plan.chunk_size);
  plan.threads = static_cast<int>(std::min(usable, chunks));
  return plan;
}

// Records the stretches of an entry being deflated as its pieces are told,
// and hands each one written whole to the read-back (`early`, when not
// null) as it goes.
struct StretchTeller {
  StretchRecorder& stretches;
  const StretchHandOver* early;
  const std::string& name;
  const EntryHeader& entry;
  const std::optional<AesKeys>& aes;
  std::uint64_t data_start;
  const std::uint64_t& written;  // where the piece told starts in the data
  std::size_t handed = 0;

  void Tell(const DeflatePiece& piece);
};

void StretchTeller::Tell(const DeflatePiece& piece) {
  stretches.Record(piece);
  if (early == nullptr) return;
  // Each stretch written whole goes once the writing is past the page
  // that holds its end (`written` is where this piece starts), so that
  // the page dropped from the cache is not read in again to be written.
  const std::vector<ReadBackStretch>& recorded = stretches.recorded();
  while (handed + 1 < recorded.size() &&
         recorded[handed + 1].data_offset + kPastAPage <= written) {
    WrittenEntry so_far;
    so_far.name = name;
    so_far.local_header_offset = entry.local_header_offset;
    so_far.crc = entry.crc;
    so_far.size = entry.size;
    so_far.stretches.assign(recorded.begin(), recorded.begin() + (handed + 2));
    so_far.placed = PlacedAs(entry);
    so_far.aes = aes;
    early->hand(std::move(so_far), handed,
                data_start + recorded[handed].data_offset,
                data_start + recorded[handed + 1].data_offset);
    ++handed;
  }
}

// What every try at adding one source is given: where it goes, and how.
struct AddArguments {
  TemporaryArchive& out;
  const ZipSource& source;
  const ZipOptions& options;
  int threads;
  bool replacing;
  // Up to this many stretches recorded to read the entry back by, each
  // handed over as it is written (`early`, when not null).
  std::size_t most_stretches;
  const StretchHandOver* early;
  const ZipProgress& progress;
};

// One try at deflating a source into the new archive, as a stream: its
// entry, its encryption, and how much of its data is written.
struct StreamedTry {
  File& file;
  const HostFileInfo& info;
  const AddArguments& add;
  std::optional<AesKeys> aes = {};
  EntryHeader entry = {};
  std::optional<TraditionalEncryption> encryption = {};
  std::optional<AesAuthentication> authentication = {};
  std::uint64_t data_start = 0;
  std::uint64_t written = 0;  // of the entry's data, headers included

  // The entry as it is added; nothing when the source changed while it was
  // read (what it wrote is then left in the archive).
  std::optional<AddedSource> Run(bool show_start);
  ScannedSource ScanSource();
  // The local header and the encryption header.
  void WriteHeaders(const ScannedSource& scanned, bool show_start);
  // Has the deflate tell its pieces to `teller` and encrypt them with AES.
  void Hook(DeflateOptions& plan, StretchTeller& teller) const;
  // Encrypts the bytes as `stretches` records them (with the keys at their
  // checkpoints), and writes them.
  void WriteData(std::span<std::uint8_t> bytes, StretchRecorder& stretches);
  // The authentication code, and the entry's compressed size in its header.
  void WriteEnd();
};

std::optional<AddedSource> StreamedTry::Run(bool show_start) {
  const ScannedSource scanned = ScanSource();
  WriteHeaders(scanned, show_start);
  DeflateOptions plan = PlanDeflate(scanned.size, add.options, add.threads);
  StretchRecorder stretches(scanned.size, plan.chunk_size, written,
                            encryption ? &*encryption : nullptr,
                            add.most_stretches);
  StretchTeller teller{stretches,  add.early, add.source.entry_name, entry, aes,
                       data_start, written};
  Hook(plan, teller);
  const DeflateTotals totals = Deflate(
      SourceReader(file, add.source, scanned.size),
      [this, &stretches](std::span<std::uint8_t> bytes) {
        WriteData(bytes, stretches);
      },
      plan);
  if (totals.crc != scanned.crc || totals.size != scanned.size) {
    return std::nullopt;
  }
  WriteEnd();
  ShowEnd(add.progress, totals.size, totals.compressed_size);
  return AddedSource{entry, stretches.Take(), aes, teller.handed};
}

// The entry holds the file as it was when it was opened: what a board
// appends while the backup runs (a message posted, a caller logged) is left
// for the next night. A change within those bytes, or a file that shrinks,
// shows as a CRC or size that differs once it is deflated. (A file that
// shows no size, as the host's special files do, is read to its end.) The
// entry's AES keys are derived on the pool meanwhile.
ScannedSource StreamedTry::ScanSource() {
  TaskGroup deriving;
  if (UsesAes(add.options)) {
    deriving.Submit([this] { aes = NewAesKeys(*add.options.password); });
  }
  const ScannedSource scanned =
      Scan(file, add.source, info.size > 0 ? info.size : UINT64_MAX);
  deriving.Wait();
  return scanned;
}

void StreamedTry::WriteHeaders(const ScannedSource& scanned, bool show_start) {
  const std::string& name = add.source.entry_name;
  entry = NewEntry(name, info, add.options, scanned.crc, scanned.size);
  entry.local_header_offset = add.out.offset();
  // Decided before deflating: an entry that could reach 4 GiB (deflate
  // can grow what it cannot pack, by some bytes in a thousand) keeps its
  // sizes in a ZIP64 field.
  entry.zip64 =
      scanned.size + scanned.size / 1024 + kZip64Margin >= kLargestSize;
  if (show_start) ShowStart(add.progress, name, add.replacing);
  add.out.Write(LocalHeader(entry));
  data_start = add.out.offset();
  if (aes) {
    authentication.emplace(*aes);
    add.out.Write(aes->Header());
    written += kAesHeaderSize;
  } else if (add.options.password) {
    encryption.emplace(*add.options.password);
    const auto header = encryption->Header(entry.crc);
    add.out.Write(header);
    written += header.size();
  }
}

void StreamedTry::Hook(DeflateOptions& plan, StretchTeller& teller) const {
  if (add.most_stretches > 1) {
    plan.tell_piece = [&teller](const DeflatePiece& piece) {
      teller.Tell(piece);
    };
  }
  if (aes) {
    // The keystream of each piece on the pool, at the piece's place in the
    // entry's encrypted data; the HMAC here, in order.
    plan.encrypt_piece = [&keys = *aes](std::span<std::uint8_t> bytes,
                                        std::uint64_t at) {
      AesCrypt(keys, bytes, at);
    };
  }
}

void StreamedTry::WriteData(std::span<std::uint8_t> bytes,
                            StretchRecorder& stretches) {
  if (authentication) authentication->Add(bytes);
  if (encryption) stretches.Encrypt(bytes, written);
  add.out.Write(bytes);
  written += bytes.size();
}

void StreamedTry::WriteEnd() {
  if (authentication) {
    const auto code = authentication->Code();
    add.out.Write(code);
    written += code.size();
  }
  if (!entry.zip64 && written >= kLargestSize) {
    throw ZipFailure(kZipCannotGoOn, ErrDeviceIoError,
                     add.source.entry_name + " deflated to more than it could");
  }
  entry.compressed_size = written;
  add.out.Overwrite(entry.local_header_offset + LocalCompressedSizeAt(entry),
                    CompressedSizeField(entry));
}

// A copy of a source that keeps changing, in the new archive's directory
// (the backup directory's file system); no room for it is a full disk.
// As on the other tries, the file as long as it was when it was opened.
SteadyCopy CopyOfSource(HostFiles& host, const TemporaryArchive& out,
                        const ZipSource& source, HostFileInfo& info) {
  std::unique_ptr<File> file = OpenSource(host, source, info);
  const std::string directory = dos::SplitHostPath(out.path()).directory;
  const std::uint64_t limit = info.size > 0 ? info.size : UINT64_MAX;
  return Translated(
      [&] {
        return CopyOnce(host, directory, SourceReader(*file, source, limit));
      },
      [&](int error) {
        const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
        throw ZipFailure(full ? kZipDiskFull : kZipCannotWriteArchive,
                         ErrorNumberForHostError(error, HostErrorPlace::kWrite),
                         (full ? "no room for a copy of " : "can't copy ") +
                             source.entry_name + " in " + directory + ": " +
                             Reason(error));
      });
}

}  // namespace

AddedSource AddSource(HostFiles& host, TemporaryArchive& out,
                      const ZipSource& source, const ZipOptions& options,
                      int threads, bool replacing, std::size_t most_stretches,
                      const StretchHandOver* early,
                      const ZipProgress& progress) {
  const AddArguments add{out,       source,         options, threads,
                         replacing, most_stretches, early,   progress};
  const std::uint64_t start = out.offset();
  HostFileInfo info;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::unique_ptr<File> file = OpenSource(host, source, info);
    if (auto added = StreamedTry{*file, info, add}.Run(attempt == 1)) {
      return std::move(*added);
    }
    if (early != nullptr) early->withdraw(start);
    out.Rewind(start);
  }
  SteadyCopy copy = CopyOfSource(host, out, source, info);
  info.size = copy.size;  // the date and attributes stay the source's
  std::optional<AddedSource> added =
      StreamedTry{*copy.file, info, add}.Run(false);
  if (!added || added->entry.crc != copy.crc) {
    // Not reached: nothing writes the unnamed copy but this add.
    throw ZipFailure(
        kZipCannotReadSource, ErrDeviceIoError,
        source.entry_name + " changed while it was read; not added",
        source.host_path, "changed while it was read");
  }
  if (options.archived_from_copy) options.archived_from_copy(source);
  return std::move(*added);
}

}  // namespace velkorin::archivers
