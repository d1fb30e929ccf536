#include "platform/archivers/pool/worker_pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velkorin::archivers {
namespace {

// Every task of a group has ended when its wait returns, however the tasks
// went in and however few threads the pool has; the first exception comes
// out of the wait, after the other tasks ran, and the group serves again.
TEST(WorkerPoolTest, AGroupsWaitSeesEveryTaskEndAndItsFirstFailure) {
  for (int threads : {1, 3}) {
    WorkerPool pool(threads);
    TaskGroup group(pool);
    std::atomic<int> ran{0};
    std::vector<std::function<void()>> batch(50, [&] { ++ran; });
    group.Submit(std::move(batch));
    for (int i = 0; i < 50; ++i) group.Submit([&] { ++ran; });
    group.Wait();
    EXPECT_EQ(ran, 100) << threads << " threads";

    group.Submit([] { throw std::runtime_error("first"); });
    group.Submit([&] { ++ran; });
    EXPECT_THROW(group.Wait(), std::runtime_error);
    EXPECT_EQ(ran, 101);
    group.Submit([&] { ++ran; });
    EXPECT_NO_THROW(group.Wait());
    EXPECT_EQ(ran, 102);
  }
}

// A task that waits for a group of its own ends even when it holds the
// pool's only thread, and groups waited for from several threads at once
// each end (as a read-back beside a deflate does).
TEST(WorkerPoolTest, NestedAndSideBySideGroupsEnd) {
  WorkerPool pool(1);
  std::atomic<int> ran{0};
  TaskGroup outer(pool);
  for (int i = 0; i < 4; ++i) {
    outer.Submit([&] {
      TaskGroup inner(pool);
      for (int k = 0; k < 8; ++k) inner.Submit([&] { ++ran; });
      inner.Wait();
    });
  }
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c) {
    callers.emplace_back([&] {
      TaskGroup mine(pool);
      for (int k = 0; k < 20; ++k) mine.Submit([&] { ++ran; });
      mine.Wait();
    });
  }
  outer.Wait();
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(ran, 4 * 8 + 3 * 20);
}

// A group that goes before its tasks start drops them and waits for the one
// running, so that what the tasks use may go right after it.
TEST(WorkerPoolTest, AGroupThatGoesDropsItsTasksNotStarted) {
  WorkerPool pool(1);
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  TaskGroup blocker(pool);
  std::atomic<bool> blocking{false};
  blocker.Submit([&] {
    blocking = true;
    while (!release) std::this_thread::yield();
  });
  while (!blocking) std::this_thread::yield();
  {
    TaskGroup dropped(pool);
    for (int i = 0; i < 10; ++i) dropped.Submit([&] { ++ran; });
  }
  release = true;
  blocker.Wait();
  EXPECT_EQ(ran, 0);
}

// The workers run as the thread that made the pool runs: the same policy
// (no idle class) and the same nice value, so that the caller owns the
// archiver's priority.
TEST(WorkerPoolTest, WorkersRunAtTheMakersPriority) {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  const int nice_before = ::getpriority(PRIO_PROCESS, tid);
  ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, nice_before + 3), 0);
  std::atomic<int> policy{-1};
  std::atomic<int> nice{0};
  {
    WorkerPool pool(2);
    TaskGroup group(pool);
    group.Submit([&] {
      nice =
          ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
      policy = ::sched_getscheduler(0);
    });
    // Left to a worker: a thread that waits runs the task itself.
    while (policy == -1) std::this_thread::yield();
    group.Wait();
  }
  EXPECT_EQ(policy, SCHED_OTHER);
  EXPECT_EQ(nice, nice_before + 3);
  // Lowering it back needs privilege; a test process that lacks it keeps
  // the higher value, which harms nothing.
  ::setpriority(PRIO_PROCESS, tid, nice_before);
}

}  // namespace
}  // namespace velkorin::archivers
