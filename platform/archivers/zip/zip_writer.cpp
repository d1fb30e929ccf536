#include "platform/archivers/zip/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/archivers/deflate/parallel_deflate.h"
#include "platform/archivers/encryption/aes_encryption.h"
#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/source/steady_copy.h"
#include "platform/archivers/zip/temporary_archive.h"
#include "platform/archivers/zip/zip_failures.h"
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"
#include "platform/archivers/zip/zip_read_back.h"
#include "platform/archivers/zip/zip_reader.h"
#include "platform/dos/shell/command_parser.h"
#include "platform/host/host_error.h"
#include "platform/host/host_path.h"
#include "platform/host/host_system.h"
#include "platform/host/read_fully.h"
#include "platform/host/safe_replace.h"

namespace velkorin::archivers {
namespace {

using Bytes = std::vector<std::uint8_t>;

using dos::File;
using dos::HostFileInfo;
using dos::HostFiles;

constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
// Each piece of a file is deflated on its own, without the bytes before it
// as a dictionary, which costs some hundred bytes to a few KB at each cut on
// records: no file is cut into pieces smaller than this. At 256 KiB a
// mid-size file (a user base of 2 MB, a message index) is deflated on
// several cores, and the archive of a board stays smaller than zip -9's
// (the benchmark's boards on 15 cores: 0.5 % smaller at 16 MB, 0.7 % at
// 80 MB, against 0.9 % and 0.8 % with 1 MiB pieces).
constexpr std::uint64_t kSmallestChunk = std::uint64_t{256} << 10;
// Files under this size are deflated whole, many at once; larger ones are
// cut into pieces that are deflated at once.
constexpr std::uint64_t kLargestWholeFile = 128 * 1024;
constexpr std::uint64_t kPiecesPerThread = 2;
// What the pieces in flight may take: about two per thread (one being
// deflated, one read ahead or waiting to be written), input and output.
constexpr std::uint64_t kPieceMemory = std::uint64_t{32} << 20;
constexpr int kMostDeflateThreads = 16;
// Small files go to the worker pool in batches of up to 16 files and
// 256 KiB; two batches per thread are read, deflated or waiting to be
// written, at most 32 (under 16 MiB however many cores there are).
constexpr std::size_t kWholeFilesPerBatch = 16;
constexpr std::uint64_t kWholeBatchBytes = 256 * 1024;
constexpr std::size_t kWholeBatchesPerThread = 2;
constexpr std::size_t kMostWholeBatches = 32;
// What deflate may add to what it cannot pack, beyond some bytes in a
// thousand: block headers, the pieces' ends, the encryption header.
constexpr std::uint64_t kZip64Margin = std::uint64_t{1} << 20;
// What an update keeps to read its large entries back in stretches: at
// most 64 stretches an entry, 256 in all (each some 40 bytes), so that
// memory stays bounded at any size and count.
constexpr std::size_t kMostStretchesPerEntry = 64;
constexpr std::size_t kMostStretchesKept = 256;
// Small entries go to the read-back while writing in batches of this many
// bytes of the file (a large entry goes a stretch at a time as it is
// written, and on its own once it is).
constexpr std::uint64_t kReadBackBatch = std::uint64_t{4} << 20;
// Past any page size: a stretch goes to the read-back once this much more
// is written after it.
constexpr std::uint64_t kPastAPage = 64 * 1024;
constexpr std::uint32_t kDosArchiveBit = 0x20;
constexpr std::uint32_t kDosReadOnlyBit = 0x01;

// A password that encrypts with AES-256.
bool UsesAes(const ZipOptions& options) {
  return options.password && options.encryption == ZipEncryption::kAes256;
}

struct OldArchive {
  ArchiveContents contents;
  Bytes comment;  // to be carried
};

OldArchive ReadOldArchive(File& fd, const HostFileInfo& info,
                          const std::string& archive) {
  auto contents = ReadArchiveContents(fd, info.size, false);
  if (!contents.value) FailDamaged(archive, contents.problem);
  OldArchive old;
  old.contents = std::move(*contents.value);
  // A comment that holds an end record's signature would lead a reader
  // searching from the end of the new archive astray: it is not carried.
  if (!HoldsEndSignature(old.contents.comment)) {
    old.comment = std::move(old.contents.comment);
  }
  return old;
}

// Reads a source file from its start, failing as an unreadable source;
// at most `limit` bytes.
class SourceReader {
 public:
  SourceReader(File& file, const ZipSource& source,
               std::uint64_t limit = UINT64_MAX)
      : file_(file), source_(source), limit_(limit) {}
  std::size_t operator()(std::uint8_t* data, std::size_t size) {
    size = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, limit_ - offset_));
    if (size == 0) return 0;
    const std::size_t got = Translated(
        [&] {
          return file_.ReadAt(offset_, reinterpret_cast<char*>(data), size);
        },
        [&](int error) { FailSource(source_, error); });
    offset_ += got;
    return got;
  }

 private:
  File& file_;
  const ZipSource& source_;
  std::uint64_t limit_;
  std::uint64_t offset_ = 0;
};

struct ScannedSource {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

ScannedSource Scan(File& fd, const ZipSource& source, std::uint64_t size) {
  SourceReader read(fd, source, size);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
  ScannedSource scanned;
  scanned.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  while (const std::size_t got = read(buffer.get(), kCopyBufferSize)) {
    scanned.crc = static_cast<std::uint32_t>(
        crc32(scanned.crc, buffer.get(), static_cast<uInt>(got)));
    scanned.size += got;
  }
  return scanned;
}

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

std::string Percent(std::uint64_t size, std::uint64_t compressed) {
  if (size == 0 || compressed >= size) return "0%";
  return std::to_string(100 - (compressed * 100 + size - 1) / size) + "%";
}

// Opens a source for reading and tells what it is; fails as an unreadable
// source, and for a directory.
std::unique_ptr<File> OpenSource(HostFiles& host, const ZipSource& source,
                                 HostFileInfo& info) {
  std::unique_ptr<File> file;
  Translated(
      [&] {
        file = host.Open(source.host_path, dos::OpenMode::kRead);
        info = file->Info();
      },
      [&](int error) { FailSource(source, error); });
  if (info.is_directory) FailSource(source, EISDIR);
  return file;
}

// The headers of a source's entry, all but its offset and compressed size.
EntryHeader NewEntry(const std::string& name, const HostFileInfo& info,
                     const ZipOptions& options, std::uint32_t crc,
                     std::uint64_t size) {
  EntryHeader entry;
  entry.name = name;
  entry.flags = options.level >= 8 ? kFlagMaximumCompression : 0;
  if (options.password) entry.flags |= kFlagEncrypted;
  entry.aes = UsesAes(options);
  entry.modified = ToDosDateTime(info.modified);
  entry.crc = crc;
  entry.size = size;
  entry.external_attributes =
      kDosArchiveBit | ((info.mode & 0200) ? 0 : kDosReadOnlyBit);
  return entry;
}

void ShowStart(const ZipProgress& progress, const std::string& name,
               bool replacing) {
  if (progress) {
    progress((replacing ? "Updating: " : "  Adding: ") + name + "  Deflating");
  }
}

void ShowEnd(const ZipProgress& progress, std::uint64_t size,
             std::uint64_t deflated) {
  if (progress) progress(" (" + Percent(size, deflated) + "), done.\r\n");
}

// A small file made into an entry away from the archive: read whole,
// deflated and encrypted in memory, so that many go at once on all cores.
struct PreparedEntry {
  bool whole = false;  // false: the file is no longer small; stream it
  EntryHeader entry;
  Bytes data;  // the encryption header and the (encrypted) deflate data
  std::uint64_t deflated_size = 0;
  std::optional<AesKeys> aes;  // its keys, when AES encrypts it
};

// On a worker thread: touches only the open file, never the host.
PreparedEntry PrepareSmallEntry(File& file, const HostFileInfo& info,
                                const ZipSource& source,
                                const ZipOptions& options) {
  PreparedEntry prepared;
  // Empty (or showing no size, as special files do) or grown since it was
  // seen: the streaming path knows what to do with it.
  if (info.size == 0 || info.size >= kLargestWholeFile) return prepared;
  // As on the streaming path, the file as it was when it was opened.
  Bytes input(static_cast<std::size_t>(info.size));
  SourceReader read(file, source, input.size());
  const std::size_t have = dos::ReadFully(read, input.data(), input.size());
  input.resize(have);
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), input.data(), static_cast<uInt>(have)));
  prepared.whole = true;
  prepared.entry = NewEntry(source.entry_name, info, options, crc, have);
  Bytes deflated = DeflateWhole(input, options.level);
  prepared.deflated_size = deflated.size();
  if (UsesAes(options)) {
    prepared.aes = NewAesKeys(*options.password);
    prepared.data = AesSealed(*prepared.aes, deflated);
  } else if (options.password) {
    TraditionalEncryption encryption(*options.password);
    const auto header = encryption.Header(crc);
    prepared.data.reserve(header.size() + deflated.size());
    prepared.data.assign(header.begin(), header.end());
    encryption.Encrypt(deflated);
    prepared.data.insert(prepared.data.end(), deflated.begin(), deflated.end());
  } else {
    prepared.data = std::move(deflated);
  }
  prepared.entry.compressed_size = prepared.data.size();
  return prepared;
}

EntryHeader WritePrepared(TemporaryArchive& out, PreparedEntry& prepared,
                          bool replacing, const ZipProgress& progress) {
  EntryHeader& entry = prepared.entry;
  entry.local_header_offset = out.offset();
  ShowStart(progress, entry.name, replacing);
  out.Write(LocalHeader(entry));
  out.Write(prepared.data);
  ShowEnd(progress, entry.size, prepared.deflated_size);
  return entry;
}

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

// Deflates one source into the new archive, as a stream, recording up to
// `most_stretches` stretches to read it back by, each handed over as it is
// written (`early`, when not null); nothing when the source changed while
// it was read (what it wrote is then left in `out`).
std::optional<AddedSource> TryAddSource(
    File& file, const HostFileInfo& info, TemporaryArchive& out,
    const ZipSource& source, const ZipOptions& options, int threads,
    bool replacing, bool show_start, std::size_t most_stretches,
    const StretchHandOver* early, const ZipProgress& progress) {
  const std::string& name = source.entry_name;
  // The entry holds the file as it was when it was opened: what a board
  // appends while the backup runs (a message posted, a caller logged) is
  // left for the next night. A change within those bytes, or a file that
  // shrinks, shows as a CRC or size that differs below.
  // (A file that shows no size, as the host's special files do, is read to
  // its end.) The entry's AES keys are derived on the pool meanwhile.
  std::optional<AesKeys> aes;
  TaskGroup deriving;
  if (UsesAes(options)) {
    deriving.Submit([&] { aes = NewAesKeys(*options.password); });
  }
  const ScannedSource scanned =
      Scan(file, source, info.size > 0 ? info.size : UINT64_MAX);
  deriving.Wait();

  EntryHeader entry = NewEntry(name, info, options, scanned.crc, scanned.size);
  entry.local_header_offset = out.offset();
  // Decided before deflating: an entry that could reach 4 GiB (deflate
  // can grow what it cannot pack, by some bytes in a thousand) keeps its
  // sizes in a ZIP64 field.
  entry.zip64 =
      scanned.size + scanned.size / 1024 + kZip64Margin >= kLargestSize;
  if (show_start) ShowStart(progress, name, replacing);
  out.Write(LocalHeader(entry));

  std::optional<TraditionalEncryption> encryption;
  std::optional<AesAuthentication> authentication;
  const std::uint64_t data_start = out.offset();
  std::uint64_t written = 0;
  if (aes) {
    authentication.emplace(*aes);
    out.Write(aes->Header());
    written += kAesHeaderSize;
  } else if (options.password) {
    encryption.emplace(*options.password);
    const auto header = encryption->Header(entry.crc);
    out.Write(header);
    written += header.size();
  }
  DeflateOptions plan = PlanDeflate(scanned.size, options, threads);
  StretchRecorder stretches(scanned.size, plan.chunk_size, written,
                            encryption ? &*encryption : nullptr,
                            most_stretches);
  std::size_t handed = 0;
  if (most_stretches > 1) {
    plan.tell_piece = [&](const DeflatePiece& piece) {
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
        so_far.stretches.assign(recorded.begin(),
                                recorded.begin() + (handed + 2));
        so_far.placed = PlacedAs(entry);
        so_far.aes = aes;
        early->hand(std::move(so_far), handed,
                    data_start + recorded[handed].data_offset,
                    data_start + recorded[handed + 1].data_offset);
        ++handed;
      }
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
  const DeflateTotals totals = Deflate(
      SourceReader(file, source, scanned.size),
      [&](std::span<std::uint8_t> bytes) {
        if (authentication) authentication->Add(bytes);
        if (encryption) encryption->Encrypt(bytes);
        out.Write(bytes);
        written += bytes.size();
      },
      plan);
  if (totals.crc != scanned.crc || totals.size != scanned.size) {
    return std::nullopt;
  }
  if (authentication) {
    const auto code = authentication->Code();
    out.Write(code);
    written += code.size();
  }
  if (!entry.zip64 && written >= kLargestSize) {
    throw ZipFailure(kZipCannotGoOn, ErrDeviceIoError,
                     name + " deflated to more than it could");
  }
  entry.compressed_size = written;
  out.Overwrite(entry.local_header_offset + LocalCompressedSizeAt(entry),
                CompressedSizeField(entry));
  ShowEnd(progress, totals.size, totals.compressed_size);
  return AddedSource{entry, stretches.Take(), aes, handed};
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

// Deflates one source into the new archive. A source that changes while it
// is read (a board rewriting it in place) is read and written once more from
// its start, over what the first try wrote; after a second change it is
// copied once and archived from that copy, as options.archived_from_copy is
// told.
AddedSource AddSource(HostFiles& host, TemporaryArchive& out,
                      const ZipSource& source, const ZipOptions& options,
                      int threads, bool replacing, std::size_t most_stretches,
                      const StretchHandOver* early,
                      const ZipProgress& progress) {
  const std::uint64_t start = out.offset();
  HostFileInfo info;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::unique_ptr<File> file = OpenSource(host, source, info);
    if (auto added =
            TryAddSource(*file, info, out, source, options, threads, replacing,
                         attempt == 1, most_stretches, early, progress)) {
      return std::move(*added);
    }
    if (early != nullptr) early->withdraw(start);
    out.Rewind(start);
  }
  SteadyCopy copy = CopyOfSource(host, out, source, info);
  info.size = copy.size;  // the date and attributes stay the source's
  std::optional<AddedSource> added =
      TryAddSource(*copy.file, info, out, source, options, threads, replacing,
                   false, most_stretches, early, progress);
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

// Reads the new archive back from the disk; fails as a device error naming
// the entry that did not read back.
void ReadBack(HostFiles& host, const std::string& path,
              const std::vector<WrittenEntry>& written,
              const std::optional<std::string>& password, int threads,
              const Carried& carried) {
  std::optional<ReadBackProblem> problem;
  try {
    std::unique_ptr<File> file = host.Open(path, dos::OpenMode::kRead);
    problem = ReadBackArchive(*file, file->Info().size, written, password,
                              threads, carried);
  } catch (const Failure& failure) {
    problem = ReadBackProblem{{}, Reason(HostErrno(failure))};
  }
  if (problem) FailReadBack(*problem);
}

}  // namespace

ZipFailure::ZipFailure(int exit_code, int number, std::string message)
    : Failure(number, message),
      exit_code_(exit_code),
      message_(std::move(message)) {}

ZipFailure::ZipFailure(int exit_code, int number, std::string message,
                       std::string source, std::string source_reason)
    : ZipFailure(exit_code, number, std::move(message)) {
  source_ = std::move(source);
  source_reason_ = std::move(source_reason);
}

// An entry this update wrote.
struct AddedEntry {
  Bytes central_header;
  WrittenEntry written;
  bool placed = false;  // in the directory already (while it is written)
};

struct ZipUpdate::State {
  State(HostFiles& host, std::string archive)
      : host(host), archive(std::move(archive)) {}
  HostFiles& host;
  std::string archive;
  OldArchive old;
  std::unique_ptr<File> old_file;
  std::optional<TemporaryArchive> out;
  // Reads back what the adds wrote while they write on; made at the first
  // batch. After `out`, so that it stops before the new file goes.
  std::optional<BackgroundReadBack> early;
  // Written, not yet handed to it: the entries from `pending_from` on.
  std::vector<WrittenEntry> pending;
  std::uint64_t pending_from = 0;
  std::vector<AddedEntry> added;
  // Upper-cased names: of the entries added, and of every entry the new
  // archive will hold (the old archive's and the added ones).
  std::unordered_map<std::string, std::size_t> index_of_added;
  std::unordered_set<std::string> held_names;
  bool read_back = true;
  bool compare_carried = true;
  std::size_t stretches_left = kMostStretchesKept;
  int threads = 1;      // for the read-back: as many as the adds had
  bool broken = false;  // an add failed part-way
  // The old archive holds entries encrypted with AES.
  bool holds_aes = false;
};

ZipUpdate::ZipUpdate(HostFiles& host, std::string archive_host_path)
    : state_(std::make_unique<State>(host, std::move(archive_host_path))) {
  State& s = *state_;
  const std::string& archive = s.archive;
  try {
    s.old_file = host.Open(archive, dos::OpenMode::kRead);
  } catch (const Failure& failure) {
    const int error = HostErrno(failure);
    if (error == EISDIR) {
      throw ZipFailure(kZipCannotOpenArchive, ErrPathFileAccess,
                       archive + " is not a file");
    }
    if (error != ENOENT) {
      throw ZipFailure(kZipCannotOpenArchive,
                       ErrorNumberForHostError(error, HostErrorPlace::kFile),
                       "can't open " + archive + ": " + Reason(error));
    }
  }
  if (s.old_file) {
    const HostFileInfo info =
        Translated([&] { return s.old_file->Info(); },
                   [&](int error) { FailDamaged(archive, Reason(error)); });
    if (!info.is_regular) {
      throw ZipFailure(kZipCannotOpenArchive, ErrPathFileAccess,
                       archive + " is not a file");
    }
    s.old = ReadOldArchive(*s.old_file, info, archive);
    for (const ArchivedEntry& entry : s.old.contents.headers) {
      s.held_names.insert(dos::UpperCase(entry.name));
      s.holds_aes = s.holds_aes || entry.method == kMethodAes;
    }
  }
  s.out.emplace(host, archive);
}

ZipUpdate::~ZipUpdate() = default;

const std::string& ZipUpdate::archive() const { return state_->archive; }

bool ZipUpdate::old_holds_aes() const { return state_->holds_aes; }

void ZipUpdate::Add(const std::vector<ZipSource>& sources,
                    const ZipOptions& options, const ZipProgress& progress) {
  State& s = *state_;
  if (s.broken) {
    throw ZipFailure(kZipCannotGoOn, ErrDeviceIoError,
                     s.archive + ": an earlier add failed");
  }
  // Each name once: the first source of a name wins. Names are matched
  // without regard to case, through a map, as an add of a file database
  // can hold thousands of them.
  std::vector<const ZipSource*> to_add;
  std::unordered_set<std::string> names;
  for (const ZipSource& source : sources) {
    if (names.insert(dos::UpperCase(source.entry_name)).second) {
      to_add.push_back(&source);
    }
  }
  const int threads = options.threads > 0 ? options.threads : UsableCores();
  s.read_back = s.read_back && options.read_back;
  s.compare_carried = s.compare_carried && options.compare_carried;
  s.threads = std::max(s.threads, threads);
  s.broken = true;  // until every source is in
  TemporaryArchive& out = *s.out;
  // The read-back while writing, made at the first batch; what is handed
  // to it is in the file first.
  auto early = [&]() -> BackgroundReadBack& {
    out.Flush();
    if (!s.early) {
      s.early.emplace(
          Translated(
              [&] { return s.host.Open(out.path(), dos::OpenMode::kRead); },
              [&](int error) { FailWrite(s.archive, error); }),
          threads);
    }
    return *s.early;
  };
  // What is written goes to the read-back in batches, each once its bytes
  // are in the file, to be read back while the adds go on.
  auto hand_over = [&] {
    if (s.pending.empty()) return;
    early().Hand(std::move(s.pending), s.pending_from, out.offset(),
                 options.password);
    s.pending.clear();
    s.pending_from = out.offset();
  };
  // A large entry's stretches as they are written.
  const StretchHandOver stretch_hand_over{
      [&](WrittenEntry so_far, std::size_t stretch, std::uint64_t from,
          std::uint64_t to) {
        early().HandStretch(std::move(so_far), stretch, from, to,
                            options.password);
      },
      [&](std::uint64_t local_header_offset) {
        if (s.early) s.early->Withdraw(local_header_offset);
      }};
  auto add_new = [&](const EntryHeader& entry, const std::string& upper,
                     std::vector<ReadBackStretch> stretches = {},
                     const std::optional<AesKeys>& aes = {},
                     std::size_t stretches_handed = 0) {
    s.stretches_left -= std::min(s.stretches_left, stretches.size());
    AddedEntry added;
    added.central_header = CentralHeader(entry);
    added.written.name = entry.name;
    added.written.local_header_offset = entry.local_header_offset;
    added.written.crc = entry.crc;
    added.written.size = entry.size;
    added.written.aes = aes;
    if (s.read_back) {
      // The read-back while writing takes the records; the one after the
      // directory only checks the headers say the same.
      added.written.placed = PlacedAs(entry);
      s.pending.push_back(added.written);
      s.pending.back().stretches = std::move(stretches);
      s.pending.back().stretches_checked = stretches_handed;
      added.written.checked = true;
      if (out.offset() - s.pending_from >= kReadBackBatch) hand_over();
    }
    // A name added twice to one update: the later copy counts (the earlier
    // one's bytes stay unreferenced until the next update).
    const auto earlier = s.index_of_added.find(upper);
    if (earlier != s.index_of_added.end()) {
      s.added[earlier->second] = std::move(added);
    } else {
      s.index_of_added.emplace(upper, s.added.size());
      s.added.push_back(std::move(added));
    }
  };
  // The sources in order, each as it will be made: small ones deflated
  // whole, ahead of their turn.
  struct Step {
    const ZipSource* source = nullptr;
    std::string upper;
    bool replacing = false;
    bool whole = false;
    std::uint64_t size = 0;  // as it was seen
  };
  std::vector<Step> steps;
  steps.reserve(to_add.size());
  // Room for what this add brings at once, so that its entries take no
  // more than they need (an add of a file database brings thousands).
  if (const std::size_t most = s.added.size() + to_add.size();
      most > s.added.capacity()) {
    s.added.reserve(std::max(most, s.added.capacity() * 3 / 2));
  }
  for (const ZipSource* source : to_add) {
    std::string upper = dos::UpperCase(source->entry_name);
    const bool replacing = s.held_names.contains(upper);
    const std::optional<HostFileInfo> info = s.host.Stat(source->host_path);
    const bool whole = !info || info->size < kLargestWholeFile;
    steps.push_back(
        {source, std::move(upper), replacing, whole, info ? info->size : 0});
  }
  for (const Step& step : steps) s.held_names.insert(step.upper);
  // Small files are made into entries on the worker pool, in batches, a
  // bounded window ahead of the writing, and written in their turn; the
  // window stops at a large file, which takes the pool for its own pieces.
  // Files are opened here, in order, so that the tasks touch only their own.
  struct WholeBatch {
    std::vector<const Step*> steps;
    std::vector<std::shared_ptr<File>> files;
    std::vector<HostFileInfo> infos;
    std::vector<PreparedEntry> made;
    std::vector<std::exception_ptr> failed;  // told in its turn
    std::size_t next = 0;                    // to be written
    TaskGroup making;  // last: waits for its task before the rest goes
  };
  std::deque<std::unique_ptr<WholeBatch>> ahead;
  const std::size_t most_ahead =
      std::min(kWholeBatchesPerThread * static_cast<std::size_t>(threads),
               kMostWholeBatches);
  std::size_t next_ahead = 0;
  auto queue_batch = [&] {
    auto batch = std::make_unique<WholeBatch>();
    for (std::uint64_t bytes = 0;
         next_ahead < steps.size() && steps[next_ahead].whole &&
         batch->steps.size() < kWholeFilesPerBatch && bytes < kWholeBatchBytes;
         bytes += steps[next_ahead++].size) {
      batch->steps.push_back(&steps[next_ahead]);
      batch->infos.emplace_back();
      batch->failed.emplace_back();
      try {
        batch->files.push_back(
            OpenSource(s.host, *steps[next_ahead].source, batch->infos.back()));
      } catch (...) {
        batch->files.emplace_back();
        batch->failed.back() = std::current_exception();
      }
    }
    batch->made.resize(batch->steps.size());
    auto prepare = [&b = *batch, &options](std::size_t k) {
      if (b.failed[k]) return;
      try {
        b.made[k] = PrepareSmallEntry(*b.files[k], b.infos[k],
                                      *b.steps[k]->source, options);
      } catch (...) {
        b.failed[k] = std::current_exception();
      }
      b.files[k].reset();
    };
    if (UsesAes(options)) {
      // Each entry's key derivation outweighs deflating a small file: one
      // task per file, so that a batch's derivations go on every core.
      std::vector<std::function<void()>> tasks;
      tasks.reserve(batch->steps.size());
      for (std::size_t k = 0; k < batch->steps.size(); ++k) {
        tasks.push_back([prepare, k] { prepare(k); });
      }
      batch->making.Submit(std::move(tasks));
    } else {
      batch->making.Submit([prepare, size = batch->steps.size()] {
        for (std::size_t k = 0; k < size; ++k) prepare(k);
      });
    }
    ahead.push_back(std::move(batch));
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    next_ahead = std::max(next_ahead, i);
    while (step.whole && ahead.size() < most_ahead &&
           next_ahead < steps.size() && steps[next_ahead].whole) {
      queue_batch();
    }
    if (step.whole) {
      WholeBatch& batch = *ahead.front();
      if (batch.next == 0) batch.making.Wait();
      const std::size_t k = batch.next++;
      if (batch.failed[k]) std::rethrow_exception(batch.failed[k]);
      PreparedEntry prepared = std::move(batch.made[k]);
      if (batch.next == batch.steps.size()) ahead.pop_front();
      if (prepared.whole) {
        add_new(WritePrepared(out, prepared, step.replacing, progress),
                step.upper, {}, prepared.aes);
        continue;
      }
    }
    const std::size_t most_stretches =
        s.read_back ? std::min(kMostStretchesPerEntry, s.stretches_left) : 0;
    // The small files before it are read back while it is deflated, and it
    // while the next ones are.
    hand_over();
    AddedSource added = AddSource(
        s.host, out, *step.source, options, threads, step.replacing,
        most_stretches, s.read_back ? &stretch_hand_over : nullptr, progress);
    add_new(added.entry, step.upper, std::move(added.stretches), added.aes,
            added.stretches_handed);
    hand_over();
  }
  hand_over();
  out.Flush();
  s.broken = false;
}

void ZipUpdate::Commit() {
  State& s = *state_;
  if (s.broken) {
    throw ZipFailure(kZipCannotGoOn, ErrDeviceIoError,
                     s.archive + ": an earlier add failed");
  }
  TemporaryArchive& out = *s.out;
  // The directory in the old archive's order, each entry replaced in its
  // place, then the new names in the order they were added. The entries
  // the adds wrote lie first in the file; what the old archive keeps is
  // copied after them, once, in its order, and the directory written after
  // that from the old one's, a header at a time.
  const ArchiveContents& old = s.old.contents;
  auto replacement_of = [&](const ArchivedEntry& entry) -> AddedEntry* {
    const auto found = s.index_of_added.find(dos::UpperCase(entry.name));
    return found == s.index_of_added.end() ? nullptr : &s.added[found->second];
  };
  std::vector<bool> replaced(old.size());
  const std::uint64_t copies_from = out.offset();
  // What is carried, to be compared with the old archive once it is on the
  // disk.
  Carried carried;
  carried.old = s.old_file.get();
  for (std::size_t i = 0; i < old.size(); ++i) {
    const LocatedEntry entry = old.Entry(i);
    replaced[i] = replacement_of(entry.entry) != nullptr;
    if (!replaced[i]) {
      if (s.read_back && s.compare_carried) {
        carried.records.push_back({entry.entry.local_header_offset,
                                   out.offset(), entry.record_length});
      }
      out.CopyFrom(*s.old_file, entry.entry.local_header_offset,
                   entry.record_length);
    }
  }
  // Calls `carried` with each entry the old archive keeps, or `replacing`
  // with the added entry that takes its place, in the old archive's order;
  // with where a carried entry's copy lies.
  auto each_old = [&](auto&& carried, auto&& replacing) {
    std::uint64_t at = copies_from;
    for (std::size_t i = 0; i < old.size(); ++i) {
      const LocatedEntry entry = old.Entry(i);
      if (replaced[i]) {
        replacing(*replacement_of(entry.entry));
      } else {
        carried(entry, at);
        at += entry.record_length;
      }
    }
  };
  const std::uint64_t directory_offset = out.offset();
  std::size_t entries = 0;
  auto add_to_directory = [&](std::span<const std::uint8_t> header) {
    out.Write(header);
    ++entries;
  };
  each_old(
      [&](const LocatedEntry& entry, std::uint64_t at) {
        add_to_directory(RelocatedCentralHeader(entry.entry, at));
      },
      [&](AddedEntry& added) {
        if (!added.placed) add_to_directory(added.central_header);
        added.placed = true;  // a second old entry of that name goes
      });
  for (AddedEntry& added : s.added) {
    if (!added.placed) add_to_directory(added.central_header);
  }
  // Past 65,535 entries or 4 GiB the end records say so in ZIP64 form.
  out.Write(EndOfDirectory(entries, out.offset() - directory_offset,
                           directory_offset, s.old.comment));
  out.Sync();
  if (s.read_back) {
    // What the adds wrote was read back as they wrote it (on the disk, out
    // of the cache). Here what is carried, the directory and the end
    // records leave the cache for the read-back of the whole, which reads
    // what is carried into it again for the next stage's copy.
    if (s.compare_carried) {
      out.DropCached(copies_from, directory_offset - copies_from);
    } else {
      // Without the compare only the carried local headers are read back;
      // what is carried stays cached.
      each_old(
          [&](const LocatedEntry& entry, std::uint64_t at) {
            out.DropCached(at, kLocalHeaderSize + entry.entry.name.size());
          },
          [](AddedEntry&) {});
    }
    out.DropCached(directory_offset, out.offset() - directory_offset);
    // What is known of the old archive is not needed past here.
    s.old = OldArchive();
    s.held_names = {};
    // The read-back of the whole goes on while the last of what the adds
    // wrote is still read back; both must pass. It reads the headers and
    // compares what is carried with the old archive (still open, still in
    // place), and reads no entry's data, so it needs no password.
    std::vector<WrittenEntry> written;
    written.reserve(s.added.size());
    for (AddedEntry& added : s.added) {
      written.push_back(std::move(added.written));
    }
    s.added = {};
    s.index_of_added = {};
    ReadBack(s.host, out.path(), written, std::nullopt, s.threads, carried);
    if (s.early) {
      if (std::optional<ReadBackProblem> problem = s.early->Finish()) {
        FailReadBack(*problem);
      }
    }
  }
  if (s.old_file) s.old_file->Close();
  out.PutInPlace();
}

void UpdateZipArchive(HostFiles& host, const std::string& archive_host_path,
                      const std::vector<ZipSource>& sources,
                      const ZipOptions& options, const ZipProgress& progress) {
  ZipUpdate update(host, archive_host_path);
  update.Add(sources, options, progress);
  update.Commit();
}

}  // namespace velkorin::archivers
