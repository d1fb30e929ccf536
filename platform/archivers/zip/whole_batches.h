// The small files of an add made into entries on the worker pool, in
// batches, a bounded window ahead of the writing, and written in their turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/small_entry.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/file.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

// A source of an add, as it will be made: small ones deflated whole, ahead
// of their turn.
struct AddStep {
  const ZipSource* source = nullptr;
  std::string upper;
  bool replacing = false;
  bool whole = false;
  std::uint64_t size = 0;  // as it was seen
};

// The batches an update has on the pool, of all its adds: at most `most`
// (two per thread, at most 32: under 16 MiB however many cores there are).
struct BatchWindow {
  std::size_t most = 1;
  std::size_t queued = 0;
  // Two batches per thread of `threads`.
  void Fit(int threads);
};

// Small files are made into entries on the worker pool, in batches, a
// bounded window ahead of the writing, and written in their turn; the
// window stops at a large file, which takes the pool for its own pieces.
// Files are opened here, in order, so that the tasks touch only their own.
// `steps`, `options` and `window` outlive it.
class WholeBatches {
 public:
  WholeBatches(dos::HostFiles& host, const std::vector<AddStep>& steps,
               const ZipOptions& options, BatchWindow& window);
  ~WholeBatches();
  WholeBatches(const WholeBatches&) = delete;
  WholeBatches& operator=(const WholeBatches&) = delete;

  // Queues the batches of the whole steps from `i` on, as far as the
  // window allows and up to a large file.
  void QueueFrom(std::size_t i);
  // Every step from the one taken next on is queued: all that is left is
  // small files on the pool.
  bool AllQueued() const { return next_ahead_ == steps_.size(); }
  // A file queued could not be opened (its failure waits in its turn).
  bool OpenFailed() const { return open_failed_; }

  // The entry made of step `i`, a whole one, in its turn (the steps are
  // taken in order); queues the batches ahead of it first. Rethrows what
  // failed in making it.
  PreparedEntry Take(std::size_t i);

 private:
  struct Batch {
    std::vector<const AddStep*> steps;
    std::vector<std::shared_ptr<dos::File>> files;
    std::vector<dos::HostFileInfo> infos;
    std::vector<PreparedEntry> made;
    std::vector<std::exception_ptr> failed;  // told in its turn
    std::size_t next = 0;                    // to be written
    TaskGroup making;  // last: waits for its task before the rest goes
  };

  // Opens the next whole files, in order, and hands the batch to the pool.
  void Queue();
  // Opens the batch's files, in order, so that its tasks touch only their
  // own.
  void Open(Batch& batch);
  // On a worker thread: makes file `k` of the batch an entry.
  void Prepare(Batch& batch, std::size_t k) const;

  dos::HostFiles& host_;
  const std::vector<AddStep>& steps_;
  const ZipOptions& options_;
  BatchWindow& window_;
  std::size_t next_ahead_ = 0;
  bool open_failed_ = false;
  std::deque<std::unique_ptr<Batch>> ahead_;
};

}  // namespace velkorin::archivers
