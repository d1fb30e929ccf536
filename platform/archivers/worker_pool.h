// Threads that run queued tasks in the order they were queued. A task's
// result and any exception it throws reach the caller through its future.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace velkorin::archivers {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Stops the workers once their current tasks end and joins them; tasks not
  // yet started are dropped (their futures report a broken promise).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  template <typename Result>
  std::future<Result> Run(std::function<Result()> task) {
    auto packaged =
        std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    Queue([packaged] { (*packaged)(); });
    return result;
  }

 private:
  void Queue(std::function<void()> task);
  void Work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> pending_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velkorin::archivers
