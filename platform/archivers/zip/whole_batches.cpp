#include "platform/archivers/zip/whole_batches.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/archivers/zip/new_entry.h"
#include "platform/archivers/zip/source_reader.h"

namespace velkorin::archivers {
namespace {

// Small files go to the worker pool in batches of up to 16 files and
// 256 KiB; two batches per thread are read, deflated or waiting to be
// written, at most 32 (under 16 MiB however many cores there are), of
// one add or of two that overlap.
constexpr std::size_t kWholeFilesPerBatch = 16;
constexpr std::uint64_t kWholeBatchBytes = 256 * 1024;
constexpr std::size_t kWholeBatchesPerThread = 2;
constexpr std::size_t kMostWholeBatches = 32;

}  // namespace

void BatchWindow::Fit(int threads) {
  most = std::clamp(kWholeBatchesPerThread * static_cast<std::size_t>(threads),
                    std::size_t{1}, kMostWholeBatches);
}

WholeBatches::WholeBatches(dos::HostFiles& host,
                           const std::vector<AddStep>& steps,
                           const ZipOptions& options, BatchWindow& window)
    : host_(host), steps_(steps), options_(options), window_(window) {}

WholeBatches::~WholeBatches() { window_.queued -= ahead_.size(); }

void WholeBatches::QueueFrom(std::size_t i) {
  next_ahead_ = std::max(next_ahead_, i);
  // A batch of its own always: the other add's leave no room only while
  // they are written.
  while ((ahead_.empty() || window_.queued < window_.most) &&
         next_ahead_ < steps_.size() && steps_[next_ahead_].whole) {
    Queue();
  }
}

PreparedEntry WholeBatches::Take(std::size_t i) {
  QueueFrom(i);
  Batch& batch = *ahead_.front();
  if (batch.next == 0) batch.making.Wait();
  const std::size_t k = batch.next++;
  if (batch.failed[k]) std::rethrow_exception(batch.failed[k]);
  PreparedEntry prepared = std::move(batch.made[k]);
  if (batch.next == batch.steps.size()) {
    ahead_.pop_front();
    --window_.queued;
  }
  return prepared;
}

void WholeBatches::Open(Batch& batch) {
  for (std::uint64_t bytes = 0;
       next_ahead_ < steps_.size() && steps_[next_ahead_].whole &&
       batch.steps.size() < kWholeFilesPerBatch && bytes < kWholeBatchBytes;
       bytes += steps_[next_ahead_++].size) {
    batch.steps.push_back(&steps_[next_ahead_]);
    batch.infos.emplace_back();
    batch.failed.emplace_back();
    try {
      batch.files.push_back(
          OpenSource(host_, *steps_[next_ahead_].source, batch.infos.back()));
    } catch (...) {
      batch.files.emplace_back();
      batch.failed.back() = std::current_exception();
      open_failed_ = true;
    }
  }
  batch.made.resize(batch.steps.size());
}

void WholeBatches::Prepare(Batch& batch, std::size_t k) const {
  if (batch.failed[k]) return;
  try {
    batch.made[k] = PrepareSmallEntry(*batch.files[k], batch.infos[k],
                                      *batch.steps[k]->source, options_);
  } catch (...) {
    batch.failed[k] = std::current_exception();
  }
  batch.files[k].reset();
}

void WholeBatches::Queue() {
  auto batch = std::make_unique<Batch>();
  Open(*batch);
  Batch* b = batch.get();
  if (UsesAes(options_)) {
    // Each entry's key derivation outweighs deflating a small file: one
    // task per file, so that a batch's derivations go on every core.
    std::vector<std::function<void()>> tasks;
    tasks.reserve(b->steps.size());
    for (std::size_t k = 0; k < b->steps.size(); ++k) {
      tasks.push_back([this, b, k] { Prepare(*b, k); });
    }
    b->making.Submit(std::move(tasks));
  } else {
    b->making.Submit([this, b] {
      for (std::size_t k = 0; k < b->steps.size(); ++k) Prepare(*b, k);
    });
  }
  ahead_.push_back(std::move(batch));
  ++window_.queued;
}

}  // namespace velkorin::archivers
