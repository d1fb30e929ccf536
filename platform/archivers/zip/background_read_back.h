// An update's entries are read back while it goes on writing others
// (BackgroundReadBack): each batch of written entries is put on the disk,
// dropped from the cache and checked where its writer put it; once the
// directory is written, the archive's read-back checks that the directory
// and the local headers say what those checks relied on. A large entry's
// stretches go to it one by one as they are written, and are read back
// beside the deflate of the rest; what needs the entry whole (its size and
// CRC against the source's, the AES code over its data in order) is
// checked once the entry is handed over.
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

#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/zip_read_back.h"
#include "platform/host/file.h"

namespace velkorin::archivers {

class ReaderStock;

// Reads back an update's entries while it writes on: each batch handed over
// (entries whose bytes are all in the file, or one stretch of a large entry
// being written) is written to the disk, dropped from the cache and its data
// read back as ReadBackArchive reads it, each entry where its `placed` says,
// one batch after another (stretches that wait next to each other at once),
// while the caller goes on: as tasks of the worker pool, on up to `threads`
// at once. `file` is the new archive, open for reading.
class BackgroundReadBack {
 public:
  BackgroundReadBack(std::unique_ptr<dos::File> file, int threads);
  // Stops at the next stretch and waits for what is being read.
  ~BackgroundReadBack();
  BackgroundReadBack(const BackgroundReadBack&) = delete;
  BackgroundReadBack& operator=(const BackgroundReadBack&) = delete;

  // The entries' bytes lie in [from, to) of the file and are all written to
  // it (not held in a buffer of the writer's).
  void Hand(std::vector<WrittenEntry> entries, std::uint64_t from,
            std::uint64_t to, std::optional<std::string> password);
  // Stretch `stretch` of an entry still being written, as far as `so_far`
  // tells it (placed, its stretches recorded up to the start of the next
  // one), lies in [from, to) of the file, all written to it. It is read back
  // as the entry's other stretches are; the entry, handed over once it is
  // written, says how many of its stretches came this way.
  void HandStretch(WrittenEntry so_far, std::size_t stretch, std::uint64_t from,
                   std::uint64_t to, std::optional<std::string> password);
  // Drops the stretches handed so far of the entry at this offset (a try
  // that is written again over them): not read, or what was found in them
  // forgotten. Nothing else may have been handed since the first of them.
  void Withdraw(std::uint64_t local_header_offset);
  // Lets the readers not in use go (they are kept from one batch to the
  // next): before a large file, beside whose pieces they would lie idle
  // until its stretches come.
  void DropSpareReaders();
  // Waits for every batch handed over, taking part in reading them back:
  // the first problem found, in the order they were handed (the later
  // batches are not read after it).
  std::optional<ReadBackProblem> Finish();

 private:
  struct Batch {
    std::size_t number = 0;  // in the order handed over
    std::vector<WrittenEntry> entries;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::optional<std::string> password;
    // A stretch of its one entry's, handed while the entry is written.
    std::optional<std::size_t> stretch;
  };
  // Under `mutex_`: queues the batch, and a task to read it if none runs.
  void Queue(Batch batch);
  // Reads back the batches waiting, one after another, until none is left;
  // stretches waiting next to each other together.
  void Drain();
  std::optional<ReadBackProblem> ReadBack(const Batch& batch);
  std::vector<std::optional<ReadBackProblem>> ReadBackStretches(
      const std::vector<Batch>& batches);
  // Under `mutex_`: a problem of this batch counts.
  bool Wanted(const Batch& batch) const;
  // Under `mutex_`: keeps the first problem in the order handed over.
  void Found(const Batch& batch, std::optional<ReadBackProblem> problem);

  std::unique_ptr<dos::File> file_;
  int threads_;
  std::unique_ptr<ReaderStock> readers_;
  std::mutex mutex_;
  std::deque<Batch> batches_;
  bool draining_ = false;  // a task of `reading_` reads the batches
  std::size_t handed_ = 0;
  // The first problem found, with its batch's number.
  std::optional<std::pair<std::size_t, ReadBackProblem>> problem_;
  // When it was found in a stretch handed alone: its entry's offset.
  std::optional<std::uint64_t> problem_stretch_of_;
  // Entries' stretches withdrawn: by the entry's offset, those handed
  // before this batch number.
  std::vector<std::pair<std::uint64_t, std::size_t>> withdrawn_;
  std::atomic<bool> stop_{false};
  TaskGroup reading_;  // last: it waits for its task before the rest goes
};

}  // namespace velkorin::archivers
