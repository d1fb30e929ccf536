// The running of an archive's read-back checks on the worker pool: the
// entries' stretches planned into tasks, and the tasks taken by up to
// `threads` threads, each with a reader of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/archivers/zip/read_back_checks.h"
#include "platform/archivers/zip/zip_read_back.h"
#include "platform/archivers/zip/zip_reader.h"
#include "platform/host/file.h"

namespace velkorin::archivers {

inline constexpr int kMostThreads = 16;

// The readers the checks take, kept from one check to the next: made and
// dropped for each batch of a background read-back, their buffers cost the
// adds running beside it more than the checks do. As many as have been in
// use at once, at most one per thread that checks.
class ReaderStock {
 public:
  // One not in use, or a new one.
  std::unique_ptr<Reader> Take() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        std::unique_ptr<Reader> reader = std::move(spare_.back());
        spare_.pop_back();
        return reader;
      }
    }
    return std::make_unique<Reader>();
  }
  void GiveBack(std::unique_ptr<Reader> reader) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(reader));
  }
  // Lets those not in use go: a background read-back waits for the next
  // batch, which may come only after a large file is deflated, beside whose
  // pieces they would lie idle.
  void DropSpare() {
    std::vector<std::unique_ptr<Reader>> spare;
    std::lock_guard lock(mutex_);
    spare.swap(spare_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Reader>> spare_;
};

// Checks the data of the written entries on up to `threads` threads (the
// calling one and tasks of the worker pool), entry i where `located[i]`
// says (none: left out); problems[i] gets its problem. The readers come from
// `readers`. The records of `carried` (none: null) are compared too, record
// k's problem in problems[written.size() + k].
void CheckData(dos::File& fd, const std::vector<WrittenEntry>& written,
               const std::vector<const LocatedEntry*>& located,
               const std::optional<std::string>& password, int threads,
               ReaderStock& readers, const std::atomic<bool>* stop,
               const Carried* carried, std::vector<std::string>& problems);

// Runs the tasks on up to `threads` threads (the calling one and tasks of
// the worker pool); problems[e] gets the problem of entry e's stretches.
void RunChecks(dos::File& fd, const std::vector<Task>& tasks, int threads,
               ReaderStock& readers, const std::atomic<bool>* stop,
               const Carried* carried, std::vector<std::string>& problems);

// The first problem: of the written entries, then of the carried records,
// each of those named by `carried_name`.
std::optional<ReadBackProblem> FirstProblem(
    const std::vector<WrittenEntry>& written,
    const std::vector<std::string>& problems,
    const std::function<std::string(std::size_t)>& carried_name = {});

// Reads back the data of written entries before there is a directory, each
// where its `placed` says. Once `stop` is set it ends at the next stretch,
// with a problem.
std::optional<ReadBackProblem> CheckEntries(
    dos::File& fd, const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads,
    ReaderStock& readers, const std::atomic<bool>* stop);

}  // namespace velkorin::archivers
