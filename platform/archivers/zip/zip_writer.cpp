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
#include "platform/archivers/zip/background_read_back.h"
#include "platform/archivers/zip/new_entry.h"
#include "platform/archivers/zip/small_entry.h"
#include "platform/archivers/zip/source_reader.h"
#include "platform/archivers/zip/streamed_entry.h"
#include "platform/archivers/zip/temporary_archive.h"
#include "platform/archivers/zip/whole_batches.h"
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

// What an update keeps to read its large entries back in stretches: at
// most 64 stretches an entry, 256 in all (each some 40 bytes), so that
// memory stays bounded at any size and count.
constexpr std::size_t kMostStretchesPerEntry = 64;
constexpr std::size_t kMostStretchesKept = 256;
// Small entries go to the read-back while writing in batches of this many
// bytes of the file (a large entry goes a stretch at a time as it is
// written, and on its own once it is).
constexpr std::uint64_t kReadBackBatch = std::uint64_t{4} << 20;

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

// Each name once: the first source of a name wins. Names are matched
// without regard to case, through a map, as an add of a file database
// can hold thousands of them.
std::vector<const ZipSource*> DistinctSources(
    const std::vector<ZipSource>& sources) {
  std::vector<const ZipSource*> to_add;
  std::unordered_set<std::string> names;
  for (const ZipSource& source : sources) {
    if (names.insert(dos::UpperCase(source.entry_name)).second) {
      to_add.push_back(&source);
    }
  }
  return to_add;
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

  // The sources of an add in order, each as it will be made; their names
  // held from here on.
  std::vector<AddStep> Plan(const std::vector<const ZipSource*>& to_add);
  // The read-back while writing, made at the first batch; what is handed
  // to it is in the file first.
  BackgroundReadBack& Early(int threads);
  // What is written goes to the read-back in batches, each once its bytes
  // are in the file, to be read back while the adds go on.
  void HandOver(const ZipOptions& options, int threads);
  // A large entry's stretches as they are written.
  StretchHandOver StretchesHandedOver(const ZipOptions& options, int threads);
  // Keeps an entry written, for the directory and the read-back.
  void Keep(const EntryHeader& entry, const std::string& upper,
            std::vector<ReadBackStretch> stretches,
            const std::optional<AesKeys>& aes, std::size_t stretches_handed,
            const ZipOptions& options, int threads);

  // The added entry that takes the place of an old one's name; null: none.
  AddedEntry* ReplacementOf(const ArchivedEntry& entry);
  // Copies what the old archive keeps after what the adds wrote (from
  // `copies_from` on), telling which of its entries are replaced: what is
  // carried, to be compared with the old archive once it is on the disk.
  Carried CopyCarried(std::vector<bool>& replaced);
  // Calls `carried` with each entry the old archive keeps, or `replacing`
  // with the added entry that takes its place, in the old archive's order;
  // with where a carried entry's copy lies.
  template <typename Carries, typename Replaces>
  void EachOld(std::uint64_t copies_from, const std::vector<bool>& replaced,
               Carries&& carries, Replaces&& replacing) {
    std::uint64_t at = copies_from;
    for (std::size_t i = 0; i < old.contents.size(); ++i) {
      const LocatedEntry entry = old.contents.Entry(i);
      if (replaced[i]) {
        replacing(*ReplacementOf(entry.entry));
      } else {
        carries(entry, at);
        at += entry.record_length;
      }
    }
  }
  // Writes the directory and the end records; where the directory starts.
  std::uint64_t WriteDirectory(std::uint64_t copies_from,
                               const std::vector<bool>& replaced);
  // Reads the new archive back, its carried part, directory and end
  // records out of the cache first.
  void ReadBackAll(std::uint64_t copies_from, std::uint64_t directory_offset,
                   const std::vector<bool>& replaced, const Carried& carried);
};

AddedEntry* ZipUpdate::State::ReplacementOf(const ArchivedEntry& entry) {
  const auto found = index_of_added.find(dos::UpperCase(entry.name));
  return found == index_of_added.end() ? nullptr : &added[found->second];
}

Carried ZipUpdate::State::CopyCarried(std::vector<bool>& replaced) {
  Carried carried;
  carried.old = old_file.get();
  for (std::size_t i = 0; i < old.contents.size(); ++i) {
    const LocatedEntry entry = old.contents.Entry(i);
    replaced[i] = ReplacementOf(entry.entry) != nullptr;
    if (!replaced[i]) {
      if (read_back && compare_carried) {
        carried.records.push_back({entry.entry.local_header_offset,
                                   out->offset(), entry.record_length});
      }
      out->CopyFrom(*old_file, entry.entry.local_header_offset,
                    entry.record_length);
    }
  }
  return carried;
}

std::uint64_t ZipUpdate::State::WriteDirectory(
    std::uint64_t copies_from, const std::vector<bool>& replaced) {
  const std::uint64_t directory_offset = out->offset();
  std::size_t entries = 0;
  auto add_to_directory = [&](std::span<const std::uint8_t> header) {
    out->Write(header);
    ++entries;
  };
  EachOld(
      copies_from, replaced,
      [&](const LocatedEntry& entry, std::uint64_t at) {
        add_to_directory(RelocatedCentralHeader(entry.entry, at));
      },
      [&](AddedEntry& added) {
        if (!added.placed) add_to_directory(added.central_header);
        added.placed = true;  // a second old entry of that name goes
      });
  for (AddedEntry& entry : added) {
    if (!entry.placed) add_to_directory(entry.central_header);
  }
  // Past 65,535 entries or 4 GiB the end records say so in ZIP64 form.
  out->Write(EndOfDirectory(entries, out->offset() - directory_offset,
                            directory_offset, old.comment));
  return directory_offset;
}

void ZipUpdate::State::ReadBackAll(std::uint64_t copies_from,
                                   std::uint64_t directory_offset,
                                   const std::vector<bool>& replaced,
                                   const Carried& carried) {
  // What the adds wrote was read back as they wrote it (on the disk, out
  // of the cache). Here what is carried, the directory and the end
  // records leave the cache for the read-back of the whole, which reads
  // what is carried into it again for the next stage's copy.
  if (compare_carried) {
    out->DropCached(copies_from, directory_offset - copies_from);
  } else {
    // Without the compare only the carried local headers are read back;
    // what is carried stays cached.
    EachOld(
        copies_from, replaced,
        [&](const LocatedEntry& entry, std::uint64_t at) {
          out->DropCached(at, kLocalHeaderSize + entry.entry.name.size());
        },
        [](AddedEntry&) {});
  }
  out->DropCached(directory_offset, out->offset() - directory_offset);
  // What is known of the old archive is not needed past here.
  old = OldArchive();
  held_names = {};
  // The read-back of the whole goes on while the last of what the adds
  // wrote is still read back; both must pass. It reads the headers and
  // compares what is carried with the old archive (still open, still in
  // place), and reads no entry's data, so it needs no password.
  std::vector<WrittenEntry> written;
  written.reserve(added.size());
  for (AddedEntry& entry : added) {
    written.push_back(std::move(entry.written));
  }
  added = {};
  index_of_added = {};
  ReadBack(host, out->path(), written, std::nullopt, threads, carried);
  if (early) {
    if (std::optional<ReadBackProblem> problem = early->Finish()) {
      FailReadBack(*problem);
    }
  }
}

std::vector<AddStep> ZipUpdate::State::Plan(
    const std::vector<const ZipSource*>& to_add) {
  std::vector<AddStep> steps;
  steps.reserve(to_add.size());
  // Room for what this add brings at once, so that its entries take no
  // more than they need (an add of a file database brings thousands).
  if (const std::size_t most = added.size() + to_add.size();
      most > added.capacity()) {
    added.reserve(std::max(most, added.capacity() * 3 / 2));
  }
  for (const ZipSource* source : to_add) {
    std::string upper = dos::UpperCase(source->entry_name);
    const bool replacing = held_names.contains(upper);
    const std::optional<HostFileInfo> info = host.Stat(source->host_path);
    const bool whole = !info || info->size < kLargestWholeFile;
    steps.push_back(
        {source, std::move(upper), replacing, whole, info ? info->size : 0});
  }
  for (const AddStep& step : steps) held_names.insert(step.upper);
  return steps;
}

BackgroundReadBack& ZipUpdate::State::Early(int threads) {
  out->Flush();
  if (!early) {
    early.emplace(
        Translated([&] { return host.Open(out->path(), dos::OpenMode::kRead); },
                   [&](int error) { FailWrite(archive, error); }),
        threads);
  }
  return *early;
}

void ZipUpdate::State::HandOver(const ZipOptions& options, int threads) {
  if (pending.empty()) return;
  Early(threads).Hand(std::move(pending), pending_from, out->offset(),
                      options.password);
  pending.clear();
  pending_from = out->offset();
}

StretchHandOver ZipUpdate::State::StretchesHandedOver(const ZipOptions& options,
                                                      int threads) {
  return {[this, &options, threads](WrittenEntry so_far, std::size_t stretch,
                                    std::uint64_t from, std::uint64_t to) {
            Early(threads).HandStretch(std::move(so_far), stretch, from, to,
                                       options.password);
          },
          [this](std::uint64_t local_header_offset) {
            if (early) early->Withdraw(local_header_offset);
          }};
}

void ZipUpdate::State::Keep(const EntryHeader& entry, const std::string& upper,
                            std::vector<ReadBackStretch> stretches,
                            const std::optional<AesKeys>& aes,
                            std::size_t stretches_handed,
                            const ZipOptions& options, int threads) {
  stretches_left -= std::min(stretches_left, stretches.size());
  AddedEntry kept;
  kept.central_header = CentralHeader(entry);
  kept.written.name = entry.name;
  kept.written.local_header_offset = entry.local_header_offset;
  kept.written.crc = entry.crc;
  kept.written.size = entry.size;
  kept.written.aes = aes;
  if (read_back) {
    // The read-back while writing takes the records; the one after the
    // directory only checks the headers say the same.
    kept.written.placed = PlacedAs(entry);
    pending.push_back(kept.written);
    pending.back().stretches = std::move(stretches);
    pending.back().stretches_checked = stretches_handed;
    kept.written.checked = true;
    if (out->offset() - pending_from >= kReadBackBatch) {
      HandOver(options, threads);
    }
  }
  // A name added twice to one update: the later copy counts (the earlier
  // one's bytes stay unreferenced until the next update).
  const auto earlier = index_of_added.find(upper);
  if (earlier != index_of_added.end()) {
    added[earlier->second] = std::move(kept);
  } else {
    index_of_added.emplace(upper, added.size());
    added.push_back(std::move(kept));
  }
}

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
  const int threads = options.threads > 0 ? options.threads : UsableCores();
  s.read_back = s.read_back && options.read_back;
  s.compare_carried = s.compare_carried && options.compare_carried;
  s.threads = std::max(s.threads, threads);
  s.broken = true;  // until every source is in
  TemporaryArchive& out = *s.out;
  const std::vector<AddStep> steps = s.Plan(DistinctSources(sources));
  const StretchHandOver stretch_hand_over =
      s.StretchesHandedOver(options, threads);
  WholeBatches batches(s.host, steps, options, threads);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const AddStep& step = steps[i];
    if (step.whole) {
      PreparedEntry prepared = batches.Take(i);
      if (prepared.whole) {
        s.Keep(WritePrepared(out, prepared, step.replacing, progress),
               step.upper, {}, prepared.aes, 0, options, threads);
        continue;
      }
    }
    const std::size_t most_stretches =
        s.read_back ? std::min(kMostStretchesPerEntry, s.stretches_left) : 0;
    // The small files before it are read back while it is deflated, and it
    // while the next ones are.
    s.HandOver(options, threads);
    AddedSource added = AddSource(
        s.host, out, *step.source, options, threads, step.replacing,
        most_stretches, s.read_back ? &stretch_hand_over : nullptr, progress);
    s.Keep(added.entry, step.upper, std::move(added.stretches), added.aes,
           added.stretches_handed, options, threads);
    s.HandOver(options, threads);
  }
  s.HandOver(options, threads);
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
  std::vector<bool> replaced(s.old.contents.size());
  const std::uint64_t copies_from = out.offset();
  const Carried carried = s.CopyCarried(replaced);
  const std::uint64_t directory_offset =
      s.WriteDirectory(copies_from, replaced);
  out.Sync();
  if (s.read_back) {
    s.ReadBackAll(copies_from, directory_offset, replaced, carried);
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
