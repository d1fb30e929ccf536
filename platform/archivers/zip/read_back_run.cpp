#include "platform/archivers/zip/read_back_run.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <span>

#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/carried_compare.h"
#include "platform/archivers/zip/read_back_plan.h"

namespace velkorin::archivers {
namespace {

using Keys = TraditionalEncryption::Keys;

// The shortest a run is made to share the entries among the threads.
constexpr std::uint64_t kShortestRun = 64 * 1024;

// How long a run of small entries may be: their bytes shared among the
// threads, so that a few entries (a batch read back while writing) spread
// over the threads too.
std::uint64_t RunSize(const std::vector<WrittenEntry>& written,
                      const std::vector<const LocatedEntry*>& located,
                      int threads) {
  std::uint64_t small_bytes = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (located[i] != nullptr &&
        located[i]->entry.compressed_size <= kLargestInARun) {
      small_bytes += located[i]->entry.compressed_size;
    }
  }
  return std::clamp<std::uint64_t>(
      small_bytes /
          static_cast<std::uint64_t>(std::clamp(threads, 1, kMostThreads)),
      kShortestRun, kReadSize);
}

// The tasks of a read-back, made of the entries' stretches in the
// archive's order: neighbouring small entries in runs of up to `run_size`
// bytes that one read takes, every larger stretch on its own.
struct TaskList {
  std::uint64_t run_size;
  std::vector<Task> tasks = {};
  bool run_open = false;  // the last task is a run that may grow

  // Takes the stretches of one entry.
  void Add(std::vector<Stretch>& stretches);
};

void TaskList::Add(std::vector<Stretch>& stretches) {
  const bool whole = stretches.size() == 1;
  for (Stretch& stretch : stretches) {
    if (stretch.authenticates) {
      tasks.push_back({stretch.from,
                       stretch.to,
                       {std::move(stretch)},
                       false,
                       std::nullopt,
                       true});
      run_open = false;
      continue;
    }
    const bool small = whole && stretch.to - stretch.from <= kLargestInARun;
    if (small && run_open && stretch.from >= tasks.back().to &&
        stretch.to - tasks.back().from <= run_size) {
      tasks.back().to = stretch.to;
      tasks.back().stretches.push_back(std::move(stretch));
      continue;
    }
    run_open = small;
    tasks.push_back({stretch.from,
                     stretch.to,
                     {std::move(stretch)},
                     !run_open,
                     std::nullopt});
  }
}

}  // namespace

void CheckData(dos::File& fd, const std::vector<WrittenEntry>& written,
               const std::vector<const LocatedEntry*>& located,
               const std::optional<std::string>& password, int threads,
               ReaderStock& readers, const std::atomic<bool>* stop,
               const Carried* carried, std::vector<std::string>& problems) {
  std::optional<Keys> password_keys;
  if (password) password_keys = TraditionalEncryption(*password).keys();
  TaskList list{RunSize(written, located, threads)};
  std::vector<Stretch> stretches;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (located[i] == nullptr || !problems[i].empty()) continue;
    stretches.clear();
    problems[i] =
        StretchesOf(i, *located[i], written[i], password_keys, stretches);
    list.Add(stretches);
  }
  if (carried != nullptr) {
    AddCompares(carried->records, written.size(), list.tasks);
  }
  RunChecks(fd, list.tasks, threads, readers, stop, carried, problems);
}

namespace {

// Those read in parts first, then the runs; the largest first in each,
// so that no thread is left with a long one at the end. The first
// problem in the archive's order is the one told.
std::vector<std::size_t> CheckOrder(const std::vector<Task>& tasks) {
  std::vector<std::size_t> order(tasks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // (std::sort with the index as tie-break: equal ones keep the archive's
  // order. GCC 12's stable_sort frees its buffer in a way AddressSanitizer
  // reports.)
  std::sort(order.begin(), order.end(), [&](auto a, auto b) {
    if (tasks[a].in_parts != tasks[b].in_parts) return tasks[a].in_parts;
    const std::uint64_t length_a = tasks[a].to - tasks[a].from;
    const std::uint64_t length_b = tasks[b].to - tasks[b].from;
    return length_a != length_b ? length_a > length_b : a < b;
  });
  return order;
}

// The tasks of a read-back, taken in `order` by the threads that check
// them (a thread takes up to kLanes of the first `large`, those read in
// parts, at once); each failure kept by the first task it took.
struct CheckQueue {
  dos::File& fd;
  const std::vector<Task>& tasks;
  const std::vector<std::size_t>& order;
  std::size_t large;
  std::size_t pool;
  ReaderStock& readers;
  const std::atomic<bool>* stop;
  const Carried* carried;
  std::vector<std::optional<Failed>>& failures;
  std::atomic<std::size_t> next{0};

  // On each thread that checks: takes tasks until none is left (or
  // `stop`), with a reader from `readers`, given back at the end.
  void Drain();
  // Checks the `take` tasks from order[i] on.
  std::optional<Failed> Check(Reader& reader, std::size_t i,
                              std::size_t take) const;
};

void CheckQueue::Drain() {
  std::unique_ptr<Reader> reader;
  struct GiveBack {
    ReaderStock& readers;
    std::unique_ptr<Reader>& reader;
    ~GiveBack() {
      if (reader) readers.GiveBack(std::move(reader));
    }
  } give_back{readers, reader};
  for (std::size_t i = next.load();;) {
    if (i >= order.size() || (stop != nullptr && stop->load())) return;
    const std::size_t take =
        i < large
            ? std::min(std::clamp<std::size_t>((large - i) / pool, 1, kLanes),
                       large - i)
            : 1;
    if (!next.compare_exchange_weak(i, i + take)) continue;
    const std::size_t first = order[i];
    try {
      if (!reader) reader = readers.Take();
      failures[first] = Check(*reader, i, take);
    } catch (const std::exception& error) {  // no memory for the buffers
      failures[first] =
          Failed{tasks[first].stretches.front().entry, error.what()};
    }
    i = next.load();
  }
}

std::optional<Failed> CheckQueue::Check(Reader& reader, std::size_t i,
                                        std::size_t take) const {
  const std::size_t first = order[i];
  if (i < large) {
    const Stretch* group[kLanes];
    for (std::size_t k = 0; k < take; ++k) {
      group[k] = &tasks[order[i + k]].stretches.front();
    }
    return CheckLarge(reader, fd, std::span(group, take));
  }
  if (tasks[first].authenticates) return Authenticate(reader, fd, tasks[first]);
  if (tasks[first].copied_from) {
    return CompareCopy(reader, *carried->old, fd, tasks[first]);
  }
  return CheckRun(reader, fd, tasks[first]);
}

}  // namespace

void RunChecks(dos::File& fd, const std::vector<Task>& tasks, int threads,
               ReaderStock& readers, const std::atomic<bool>* stop,
               const Carried* carried, std::vector<std::string>& problems) {
  const std::vector<std::size_t> order = CheckOrder(tasks);
  std::vector<std::optional<Failed>> failures(tasks.size());
  const std::size_t pool = std::min<std::size_t>(
      static_cast<std::size_t>(std::clamp(threads, 1, kMostThreads)),
      std::max<std::size_t>(tasks.size(), 1));
  // The large stretches come first; a thread takes up to kLanes of them at
  // once, fewer when there are too few to go round the threads.
  const auto large = static_cast<std::size_t>(
      std::count_if(tasks.begin(), tasks.end(),
                    [](const Task& task) { return task.in_parts; }));
  CheckQueue queue{fd,      tasks, order,   large,   pool,
                   readers, stop,  carried, failures};
  {
    TaskGroup helpers;
    std::vector<std::function<void()>> more(pool - 1,
                                            [&queue] { queue.Drain(); });
    helpers.Submit(std::move(more));
    queue.Drain();
    helpers.Wait();
  }
  for (std::optional<Failed>& failed : failures) {
    if (failed && problems[failed->entry].empty()) {
      problems[failed->entry] = std::move(failed->problem);
    }
  }
}

// The first problem: of the written entries, then of the carried records,
// each of those named by `carried_name`.
std::optional<ReadBackProblem> FirstProblem(
    const std::vector<WrittenEntry>& written,
    const std::vector<std::string>& problems,
    const std::function<std::string(std::size_t)>& carried_name) {
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (problems[i].empty()) continue;
    return ReadBackProblem{
        i < written.size() ? written[i].name : carried_name(i - written.size()),
        problems[i]};
  }
  return std::nullopt;
}

std::optional<ReadBackProblem> CheckEntries(
    dos::File& fd, const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads,
    ReaderStock& readers, const std::atomic<bool>* stop) {
  std::vector<std::string> problems(written.size());
  std::vector<const LocatedEntry*> located(written.size(), nullptr);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i].placed) {
      located[i] = &*written[i].placed;
    } else {
      problems[i] = "not placed";
    }
  }
  CheckData(fd, written, located, password, threads, readers, stop, nullptr,
            problems);
  if (stop != nullptr && stop->load()) {
    return ReadBackProblem{{}, "the read-back was stopped"};
  }
  return FirstProblem(written, problems);
}

}  // namespace velkorin::archivers
