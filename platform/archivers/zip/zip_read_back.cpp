#include "platform/archivers/zip/zip_read_back.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>

#include "platform/archivers/deflate/raw_inflater.h"
#include "platform/archivers/deflate/whole_inflater.h"
#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/carried_compare.h"
#include "platform/archivers/zip/read_back_checks.h"
#include "platform/archivers/zip/read_back_plan.h"
#include "platform/archivers/zip/read_back_run.h"
#include "platform/archivers/zip/zip_reader.h"

namespace velkorin::archivers {
namespace {

using Keys = TraditionalEncryption::Keys;

// The directory's entry and local header say what a read-back of the data
// where its writer put it relied on.
bool SamePlace(const LocatedEntry& found, const LocatedEntry& placed) {
  const ArchivedEntry& a = found.entry;
  const ArchivedEntry& b = placed.entry;
  return a.name == b.name && a.flags == b.flags && a.method == b.method &&
         a.crc == b.crc && a.compressed_size == b.compressed_size &&
         a.size == b.size && a.local_header_offset == b.local_header_offset &&
         found.data_offset == placed.data_offset;
}

}  // namespace

LocatedEntry PlacedAs(const EntryHeader& header) {
  LocatedEntry placed;
  ArchivedEntry& entry = placed.entry;
  entry.name = header.name;
  entry.flags = header.flags;
  entry.method = StoredMethod(header);
  entry.crc = StoredCrc(header);
  entry.compressed_size = header.compressed_size;
  entry.size = header.size;
  entry.modified = header.modified;
  entry.local_header_offset = header.local_header_offset;
  placed.data_offset = header.local_header_offset + LocalHeader(header).size();
  placed.record_length =
      placed.data_offset + header.compressed_size - header.local_header_offset;
  return placed;
}


std::optional<ReadBackProblem> ReadBackArchive(
    dos::File& fd, std::uint64_t file_size,
    const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads,
    const Carried& carried) {
  auto contents = ReadArchiveContents(fd, file_size, true);
  if (!contents.value) return ReadBackProblem{{}, contents.problem};
  // Each written entry where the directory has it (none: missing).
  std::unordered_map<std::uint64_t, std::size_t> by_offset;
  for (std::size_t i = 0; i < written.size(); ++i) {
    by_offset.emplace(written[i].local_header_offset, i);
  }
  // Each carried record where its copy lies (the records are in the order
  // of their copies); found there as it was put.
  const std::vector<CarriedRecord>& records = carried.records;
  auto carried_at = [&](std::uint64_t offset) -> std::optional<std::size_t> {
    const auto k = std::lower_bound(
        records.begin(), records.end(), offset,
        [](const CarriedRecord& r, std::uint64_t at) { return r.at < at; });
    if (k == records.end() || k->at != offset) return std::nullopt;
    return static_cast<std::size_t>(k - records.begin());
  };
  std::vector<bool> carried_found(carried.records.size(), false);
  std::vector<std::optional<LocatedEntry>> found(written.size());
  for (std::size_t i = 0; i < contents.value->size(); ++i) {
    LocatedEntry entry = contents.value->Entry(i);
    const std::uint64_t offset = entry.entry.local_header_offset;
    if (const std::optional<std::size_t> k = carried_at(offset)) {
      const CarriedRecord& record = records[*k];
      carried_found[*k] =
          carried_found[*k] || entry.record_length == record.length;
    }
    const auto at = by_offset.find(offset);
    if (at != by_offset.end() && !found[at->second]) {
      found[at->second] = std::move(entry);
    }
  }
  std::vector<std::string> problems(written.size() + carried.records.size());
  std::vector<const LocatedEntry*> located(written.size(), nullptr);
  for (std::size_t k = 0; k < carried.records.size(); ++k) {
    if (!carried_found[k]) {
      problems[written.size() + k] = "missing from the directory";
    }
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (!found[i] || found[i]->entry.name != written[i].name) {
      problems[i] = "missing from the directory";
    } else if (!written[i].checked) {
      located[i] = &*found[i];
    } else if (!written[i].placed ||
               !SamePlace(*found[i], *written[i].placed)) {
      problems[i] = "its headers are not those it was read back by";
    }
  }
  ReaderStock readers;
  CheckData(fd, written, located, password, threads, readers, nullptr,
            carried.records.empty() ? nullptr : &carried, problems);
  // A carried record by the name its local header has in the old archive
  // (read only to tell it).
  auto carried_name = [&](std::size_t k) {
    std::uint8_t header[kLocalHeaderSize];
    if (!ReadAt(*carried.old, records[k].from, header, sizeof header).empty()) {
      return std::string("a carried entry");
    }
    std::string name(GetU16(header, LocalHeaderField::kNameLength), '\0');
    if (!ReadAt(*carried.old, records[k].from + kLocalHeaderSize,
                reinterpret_cast<std::uint8_t*>(name.data()), name.size())
             .empty()) {
      return std::string("a carried entry");
    }
    return name;
  };
  return FirstProblem(written, problems, carried_name);
}

BackgroundReadBack::BackgroundReadBack(std::unique_ptr<dos::File> file,
                                       int threads)
    : file_(std::move(file)),
      threads_(std::clamp(threads, 1, kMostThreads)),
      readers_(std::make_unique<ReaderStock>()) {}

// `reading_`, the last member, goes first: it drops the task if it has not
// started and waits for it if it has.
BackgroundReadBack::~BackgroundReadBack() { stop_ = true; }

void BackgroundReadBack::Hand(std::vector<WrittenEntry> entries,
                              std::uint64_t from, std::uint64_t to,
                              std::optional<std::string> password) {
  if (entries.empty()) return;
  std::lock_guard lock(mutex_);
  Queue({handed_++, std::move(entries), from, to, std::move(password),
         std::nullopt});
}

void BackgroundReadBack::HandStretch(WrittenEntry so_far, std::size_t stretch,
                                     std::uint64_t from, std::uint64_t to,
                                     std::optional<std::string> password) {
  std::vector<WrittenEntry> entries;
  entries.push_back(std::move(so_far));
  std::lock_guard lock(mutex_);
  Queue(
      {handed_++, std::move(entries), from, to, std::move(password), stretch});
}

void BackgroundReadBack::Withdraw(std::uint64_t local_header_offset) {
  std::lock_guard lock(mutex_);
  withdrawn_.emplace_back(local_header_offset, handed_);
  if (problem_ && problem_stretch_of_ == local_header_offset) {
    problem_.reset();
    problem_stretch_of_.reset();
  }
  std::erase_if(batches_,
                [this](const Batch& batch) { return !Wanted(batch); });
}

void BackgroundReadBack::Queue(Batch batch) {
  batches_.push_back(std::move(batch));
  if (draining_) return;
  draining_ = true;
  reading_.Submit([this] { Drain(); });
}

bool BackgroundReadBack::Wanted(const Batch& batch) const {
  if (problem_ && problem_->first < batch.number) return false;
  if (!batch.stretch) return true;
  const std::uint64_t offset = batch.entries.front().local_header_offset;
  return std::none_of(
      withdrawn_.begin(), withdrawn_.end(), [&](const auto& withdrawn) {
        return withdrawn.first == offset && batch.number < withdrawn.second;
      });
}

void BackgroundReadBack::Found(const Batch& batch,
                               std::optional<ReadBackProblem> problem) {
  // The first in the order handed over is the one told.
  if (problem && Wanted(batch)) {
    problem_.emplace(batch.number, std::move(*problem));
    problem_stretch_of_.reset();
    if (batch.stretch) {
      problem_stretch_of_ = batch.entries.front().local_header_offset;
    }
  }
}

std::optional<ReadBackProblem> BackgroundReadBack::Finish() {
  reading_.Wait();
  std::lock_guard lock(mutex_);
  return problem_ ? std::optional(problem_->second) : std::nullopt;
}

void BackgroundReadBack::Drain() {
  std::unique_lock lock(mutex_);
  while (!batches_.empty() && !stop_) {
    // A batch of entries alone; stretches that wait next to each other
    // together, up to kLanes for each thread.
    std::vector<Batch> taken;
    do {
      if (Wanted(batches_.front())) {
        taken.push_back(std::move(batches_.front()));
      }
      batches_.pop_front();
    } while (!batches_.empty() && batches_.front().stretch &&
             (taken.empty() || taken.front().stretch) &&
             taken.size() < kLanes * static_cast<std::size_t>(threads_));
    if (taken.empty()) continue;
    lock.unlock();
    std::vector<std::optional<ReadBackProblem>> problems;
    if (taken.front().stretch) {
      problems = ReadBackStretches(taken);
    } else {
      problems.push_back(ReadBack(taken.front()));
    }
    lock.lock();
    for (std::size_t k = 0; k < taken.size(); ++k) {
      Found(taken[k], std::move(problems[k]));
    }
  }
  draining_ = false;
  readers_->DropSpare();
}

std::vector<std::optional<ReadBackProblem>>
BackgroundReadBack::ReadBackStretches(const std::vector<Batch>& batches) {
  std::vector<std::optional<ReadBackProblem>> found(batches.size());
  try {
    std::vector<std::string> problems(batches.size());
    std::vector<Task> tasks;
    for (std::size_t k = 0; k < batches.size(); ++k) {
      const Batch& batch = batches[k];
      // As a batch of entries: on the disk and out of the cache first.
      file_->DropCached(batch.from, batch.to - batch.from);
      std::optional<Keys> password_keys;
      if (batch.password) {
        password_keys = TraditionalEncryption(*batch.password).keys();
      }
      std::vector<Stretch> stretches;
      problems[k] = EarlyStretchOf(k, batch.entries.front(), *batch.stretch,
                                   password_keys, stretches);
      for (Stretch& stretch : stretches) {
        tasks.push_back(
            {stretch.from, stretch.to, {std::move(stretch)}, true, {}});
      }
    }
    // Up to kLanes on a thread, decrypted together.
    const auto threads = static_cast<int>(
        std::min<std::size_t>((tasks.size() + kLanes - 1) / kLanes,
                              static_cast<std::size_t>(threads_)));
    RunChecks(*file_, tasks, std::max(threads, 1), *readers_, &stop_, nullptr,
              problems);
    for (std::size_t k = 0; k < batches.size(); ++k) {
      if (stop_) {
        found[k] = ReadBackProblem{{}, "the read-back was stopped"};
      } else if (!problems[k].empty()) {
        found[k] = ReadBackProblem{batches[k].entries.front().name,
                                   std::move(problems[k])};
      }
    }
  } catch (const std::exception& error) {
    found.front() = ReadBackProblem{{}, error.what()};
  }
  return found;
}

std::optional<ReadBackProblem> BackgroundReadBack::ReadBack(
    const Batch& batch) {
  try {
    // On the disk and out of the cache, so that the read comes from the
    // disk where the file system allows. (The data only: the fsync of the
    // whole at the end puts the file's metadata there too.)
    file_->DropCached(batch.from, batch.to - batch.from);
    return CheckEntries(*file_, batch.entries, batch.password, threads_,
                        *readers_, &stop_);
  } catch (const std::exception& error) {
    return ReadBackProblem{{}, error.what()};
  }
}

}  // namespace velkorin::archivers
