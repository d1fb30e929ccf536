#include "platform/archivers/pool/worker_pool.h"

#include <algorithm>
#include <utility>

#include "platform/host/host_system.h"

namespace velkorin::archivers {
namespace {

constexpr int kMostThreads = 16;

}  // namespace

int UsableCores() { return dos::UsableProcessors(); }

// Never destroyed: a program that ends (an interrupted run included) does
// not wait at its exit for a task a worker is running, and no task meets an
// object that the exit has destroyed.
WorkerPool& WorkerPool::Shared() {
  static WorkerPool* const pool =
      new WorkerPool(std::min(UsableCores(), kMostThreads));
  return *pool;
}

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) {
    threads_.emplace_back([this] { Work(); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Queued task = std::move(queue_.front());
    queue_.pop_front();
    Run(lock, std::move(task));
  }
}

void WorkerPool::Run(std::unique_lock<std::mutex>& lock, Queued task) {
  lock.unlock();
  std::exception_ptr error;
  try {
    task.run();
  } catch (...) {
    error = std::current_exception();
  }
  task.run = nullptr;  // what it holds goes before the group is told
  lock.lock();
  TaskGroup& group = *task.group;
  if (error && !group.error_) group.error_ = error;
  if (--group.unfinished_ == 0 && group.waiting_ > 0) changed_.notify_all();
}

// With nobody asleep in a group's wait, any worker can take any task: one
// is woken for each. Else a waiter may be the one woken and the task not
// its own, so all are.
void WorkerPool::Wake(std::size_t tasks) {
  if (group_waiters_ == 0 && tasks == 1) {
    changed_.notify_one();
  } else {
    changed_.notify_all();
  }
}

TaskGroup::TaskGroup(WorkerPool& pool) : pool_(pool) {}

TaskGroup::~TaskGroup() {
  std::unique_lock lock(pool_.mutex_);
  std::erase_if(pool_.queue_, [&](const WorkerPool::Queued& task) {
    if (task.group != this) return false;
    --unfinished_;
    return true;
  });
  ++waiting_;
  ++pool_.group_waiters_;
  pool_.changed_.wait(lock, [&] { return unfinished_ == 0; });
  --pool_.group_waiters_;
  --waiting_;
}

void TaskGroup::Submit(std::function<void()> task) {
  std::lock_guard lock(pool_.mutex_);
  pool_.queue_.push_back({this, std::move(task)});
  ++unfinished_;
  pool_.Wake(1);
}

void TaskGroup::Submit(std::vector<std::function<void()>> tasks) {
  if (tasks.empty()) return;
  std::lock_guard lock(pool_.mutex_);
  for (std::function<void()>& task : tasks) {
    pool_.queue_.push_back({this, std::move(task)});
  }
  unfinished_ += tasks.size();
  pool_.Wake(tasks.size());
}

void TaskGroup::Wait() {
  std::unique_lock lock(pool_.mutex_);
  ++waiting_;
  while (unfinished_ > 0) {
    const auto own = std::find_if(
        pool_.queue_.begin(), pool_.queue_.end(),
        [&](const WorkerPool::Queued& task) { return task.group == this; });
    if (own != pool_.queue_.end()) {
      WorkerPool::Queued task = std::move(*own);
      pool_.queue_.erase(own);
      pool_.Run(lock, std::move(task));
      continue;
    }
    ++pool_.group_waiters_;
    pool_.changed_.wait(lock);
    --pool_.group_waiters_;
  }
  --waiting_;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace velkorin::archivers
