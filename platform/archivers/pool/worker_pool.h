// The archiver's one pool of worker threads, shared by everything that
// works on more than one core: the pieces of a large file and the small
// files deflated (and encrypted) at once, and the read-back. One queue, one
// mutex and one condition variable; no thread of the archiver's is made
// anywhere else.
//
// Work goes in as tasks of a TaskGroup and is waited for by group:
//
//   TaskGroup group;                 // on WorkerPool::Shared()
//   group.Submit([&] { DoPart(1); });
//   group.Submit({task_a, task_b});  // a batch: one lock, one wake-up
//   group.Wait();                    // rethrows the first task's exception
//
// A thread waiting on a group runs that group's tasks not yet started
// itself, so a group always ends, even when every worker is busy with other
// groups or waits on a group of its own (a task may submit and wait for
// tasks of another group). The queue is first in, first out.
//
// The threads run at the priority of the thread that made the pool (the
// first to use it): whoever runs the archiver owns its priority.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velkorin::archivers {

// The number of cores this process may run on.
int UsableCores();

class TaskGroup;

class WorkerPool {
 public:
  // The process's pool: made at first use, one thread for each core this
  // process may use (at most 16), kept until the process ends (its threads
  // end with it, never joined).
  static WorkerPool& Shared();

  explicit WorkerPool(int threads);
  // Stops the workers once their current tasks end and joins them; every
  // group must have been waited for.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  friend class TaskGroup;
  struct Queued {
    TaskGroup* group;
    std::function<void()> run;
  };

  void Work();
  // Runs `task` with `lock` let go meanwhile, and counts it ended.
  void Run(std::unique_lock<std::mutex>& lock, Queued task);
  void Wake(std::size_t tasks);

  std::mutex mutex_;
  std::condition_variable changed_;  // a task queued, or a group ended
  std::deque<Queued> queue_;
  int group_waiters_ = 0;  // threads asleep in TaskGroup::Wait
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Tasks that are waited for together. Not copied or moved: the queue holds
// its address. Any thread may submit; one waits.
class TaskGroup {
 public:
  explicit TaskGroup(WorkerPool& pool = WorkerPool::Shared());
  // Drops the tasks not yet started and waits for those running; what they
  // threw is lost.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void Submit(std::function<void()> task);
  void Submit(std::vector<std::function<void()>> tasks);
  // Waits for every task submitted so far to end, running those not yet
  // started on the calling thread. Rethrows the first exception one of them
  // threw (the others still ran); the group may then be used again.
  void Wait();

 private:
  friend class WorkerPool;
  WorkerPool& pool_;
  std::size_t unfinished_ = 0;  // queued or running; under the pool's mutex
  int waiting_ = 0;
  std::exception_ptr error_;
};

}  // namespace velkorin::archivers
