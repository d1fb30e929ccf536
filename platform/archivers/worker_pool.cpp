/*
 * Workers sleep until a task is pending or the pool stops, and take the oldest task under the lock
 * but run it outside, so that other workers can take theirs meanwhile.
 */
#include "platform/archivers/worker_pool.h"

#include <utility>

namespace velkorin::archivers {

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Queue(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      // Checked before the queue, so tasks still pending at the stop are not run.
      if (stopping_) return;
      task = std::move(pending_.front());
      pending_.pop_front();
    }
    task();  // a packaged task: what it throws goes to its future
  }
}

}  // namespace velkorin::archivers
