#include "platform/archivers/zip/update_state.h"

#include <algorithm>
#include <span>
#include <utility>

#include "platform/archivers/zip/small_entry.h"
#include "platform/archivers/zip/zip_failures.h"
#include "platform/archivers/zip/zip_reader.h"
#include "platform/dos/shell/command_parser.h"

namespace velkorin::archivers {
namespace {

// A file from this size on takes most of the memory its pieces may have in
// flight: the read-back's spare readers (about 1 MiB each) do not wait
// beside it for the next batch.
constexpr std::uint64_t kLargeBesideReaders = std::uint64_t{16} << 20;

using dos::File;
using dos::HostFileInfo;
using dos::HostFiles;

// Reads the new archive back from the disk; fails as a device error naming
// the entry that did not read back.
void ReadBack(HostFiles& host, const std::string& path,
              const std::vector<WrittenEntry>& written,
              const std::optional<std::string>& password, int threads,
              const Carried& carried, const HeadersWritten& headers) {
  std::optional<ReadBackProblem> problem;
  try {
    std::unique_ptr<File> file = host.Open(path, dos::OpenMode::kRead);
    problem = ReadBackArchive(*file, file->Info().size, written, password,
                              threads, carried, &headers);
  } catch (const Failure& failure) {
    problem = ReadBackProblem{{}, Reason(HostErrno(failure))};
  }
  if (problem) FailReadBack(*problem);
}

}  // namespace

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
  headers_written = HeadersWritten(added.size());
  // Whose problem a header's is in the read-back: an added entry's, or the
  // carried record's compared after them (when they are compared).
  std::uint32_t next_carried = static_cast<std::uint32_t>(added.size());
  const bool carried_compared = read_back && compare_carried;
  auto add_to_directory = [&](std::span<const std::uint8_t> header,
                              const AddedEntry* entry) {
    out->Write(header);
    ++entries;
    headers_written.AddCentral(
        header,
        entry != nullptr   ? static_cast<std::uint32_t>(entry - added.data())
        : carried_compared ? next_carried++
                           : HeadersWritten::kNoOwner,
        entry != nullptr ? entry->local_header_crc : 0);
  };
  EachOld(
      copies_from, replaced,
      [&](const LocatedEntry& entry, std::uint64_t at) {
        add_to_directory(RelocatedCentralHeader(entry.entry, at), nullptr);
      },
      [&](AddedEntry& added) {
        if (!added.placed) add_to_directory(added.central_header, &added);
        added.placed = true;  // a second old entry of that name goes
      });
  for (AddedEntry& entry : added) {
    if (!entry.placed) add_to_directory(entry.central_header, &entry);
  }
  // Past 65,535 entries or 4 GiB the end records say so in ZIP64 form.
  const std::vector<std::uint8_t> end = EndOfDirectory(
      entries, out->offset() - directory_offset, directory_offset, old.comment);
  out->Write(end);
  headers_written.AddEnd(end);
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
  ReadBack(host, out->path(), written, std::nullopt, threads, carried,
           headers_written);
  if (early) {
    if (std::optional<ReadBackProblem> problem = early->Finish()) {
      FailReadBack(*problem);
    }
  }
}

void ZipUpdate::State::FailIfBroken() const {
  if (broken) {
    throw ZipFailure(kZipCannotGoOn, ErrDeviceIoError,
                     archive + ": an earlier add failed");
  }
}

std::unique_ptr<AddUnderWay> ZipUpdate::State::Begin(
    std::vector<ZipSource> sources, const ZipOptions& options, int threads) {
  auto add = std::make_unique<AddUnderWay>();
  add->sources = std::move(sources);
  add->options = options;
  add->options.archived_from_copy = nullptr;
  add->threads = threads;
  std::vector<AddStep>& steps = add->steps;
  steps.reserve(add->sources.size());
  // Room for what this add brings at once, so that its entries take no
  // more than they need (an add of a file database brings thousands).
  if (const std::size_t most = added.size() + add->sources.size();
      most > added.capacity()) {
    added.reserve(std::max(most, added.capacity() * 3 / 2));
  }
  for (const ZipSource& source : add->sources) {
    std::string upper = dos::UpperCase(source.entry_name);
    const bool replacing = held_names.contains(upper);
    std::optional<std::uint64_t> size = source.listed_size;
    if (!size) {
      if (const std::optional<HostFileInfo> info = host.Stat(source.host_path))
        size = info->size;
    }
    const bool whole = !size || *size < kLargestWholeFile;
    steps.push_back(
        {&source, std::move(upper), replacing, whole, size.value_or(0)});
  }
  for (const AddStep& step : steps) held_names.insert(step.upper);
  add->batches.emplace(host, steps, add->options, window);
  add->batches->QueueFrom(0);
  return add;
}

bool ZipUpdate::State::Write(
    AddUnderWay& add, const ZipProgress& progress,
    const std::function<void(const ZipSource&)>& archived_from_copy,
    bool leave_small) {
  add.options.archived_from_copy = archived_from_copy;
  const StretchHandOver stretch_hand_over =
      StretchesHandedOver(add.options, add.threads);
  bool all = true;
  for (; add.next < add.steps.size(); ++add.next) {
    add.batches->QueueFrom(add.next);
    // What failed to open fails in this add, in its turn, as it would
    // have without the overlap.
    if (leave_small && add.batches->AllQueued() && !add.batches->OpenFailed()) {
      all = false;
      break;
    }
    WriteStep(add, stretch_hand_over, progress);
  }
  HandOver(add.options, add.threads);
  add.options.archived_from_copy = nullptr;
  return all;
}

void ZipUpdate::State::WriteHeldOver(
    const ZipProgress& progress,
    const std::function<void(const ZipSource&)>& archived_from_copy) {
  if (!held_over) return;
  Write(*held_over, progress, archived_from_copy, false);
  held_over.reset();
}

void ZipUpdate::State::WriteStep(AddUnderWay& add,
                                 const StretchHandOver& stretch_hand_over,
                                 const ZipProgress& progress) {
  const AddStep& step = add.steps[add.next];
  const ZipOptions& options = add.options;
  if (step.whole) {
    PreparedEntry prepared = add.batches->Take(add.next);
    if (prepared.whole) {
      Keep(WritePrepared(*out, prepared, step.replacing, progress), step.upper,
           {}, prepared.aes, 0, options, add.threads);
      return;
    }
  }
  const std::size_t most_stretches =
      read_back ? std::min(kMostStretchesPerEntry, stretches_left) : 0;
  // The small files before it are read back while it is deflated, and it
  // while the next ones are.
  HandOver(options, add.threads);
  if (early && step.size >= kLargeBesideReaders) early->DropSpareReaders();
  AddedSource added = AddSource(
      host, *out, *step.source, options, add.threads, step.replacing,
      most_stretches, read_back ? &stretch_hand_over : nullptr, progress);
  Keep(added.entry, step.upper, std::move(added.stretches), added.aes,
       added.stretches_handed, options, add.threads);
  HandOver(options, add.threads);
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
  kept.local_header_crc = HeaderCrc(LocalHeader(entry));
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

}  // namespace velkorin::archivers
