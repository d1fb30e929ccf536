#include "platform/archivers/zip/background_read_back.h"

#include <algorithm>
#include <exception>

#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/zip/read_back_checks.h"
#include "platform/archivers/zip/read_back_plan.h"
#include "platform/archivers/zip/read_back_run.h"

namespace velkorin::archivers {
namespace {

using Keys = TraditionalEncryption::Keys;

}  // namespace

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
  // The bound keeps a second try apart from the first at the same offset: with handed_ at 5,
  // stretches numbered 3 and 4 are withdrawn, while the one handed next gets 5 and counts.
  withdrawn_.emplace_back(local_header_offset, handed_);
  if (problem_ && problem_stretch_of_ == local_header_offset) {
    problem_.reset();
    problem_stretch_of_.reset();
  }
  // Stretches that Drain has already taken are no longer in the queue; Found turns their results
  // away through Wanted.
  std::erase_if(batches_,
                [this](const Batch& batch) { return !Wanted(batch); });
}

void BackgroundReadBack::Queue(Batch batch) {
  batches_.push_back(std::move(batch));
  // The running drain looks at the queue again under this lock before it ends, so it takes this
  // batch too.
  if (draining_) return;
  draining_ = true;
  reading_.Submit([this] { Drain(); });
}

bool BackgroundReadBack::Wanted(const Batch& batch) const {
  // With a problem in batch 4, batch 6 is not wanted, while the problem's own batch and those
  // before it are not ruled out here.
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
  bool stretches_last = false;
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
    stretches_last = taken.front().stretch.has_value();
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
  // The next stretch of a large entry comes only once more of it is
  // deflated, beside whose pieces the readers would lie idle; the next
  // batch of small files comes soon, and takes them again.
  if (stretches_last) readers_->DropSpare();
}

void BackgroundReadBack::DropSpareReaders() { readers_->DropSpare(); }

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
    // One a thread while there are threads for them (each decrypts its
    // parts side by side from the writer's checkpoints), so that those
    // left when the writing ends are done at once; more to a thread, up to
    // kLanes, decrypted together, only when there are not.
    const auto threads = static_cast<int>(
        std::min(tasks.size(), static_cast<std::size_t>(threads_)));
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
    // Returned as a problem without an entry name, because an exception that left Drain would skip
    // the clearing of draining_.
    return ReadBackProblem{{}, error.what()};
  }
}

}  // namespace velkorin::archivers
